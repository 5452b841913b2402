#include "platform/removable_mounts.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The real volume monitor: a test machine has no removable disk, so nothing
// is ejected and nothing fails, from a thread that runs no main loop.
TEST(RemovableMounts, TheVolumeMonitorListsNoEjectableMountOnATestMachine) {
  const EjectReport report = eject_removable_mounts();
  EXPECT_TRUE(report.ejected.empty());
  EXPECT_TRUE(report.failed.empty());
}

}  // namespace
}  // namespace platform

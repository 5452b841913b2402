/*
 * Makes both public calls twice on a private session bus, first with a fake file manager present
 * and then without one, and checks where each request ends up.
 */
#include "platform/file_manager.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_manager_test_support.h"
#include "platform/private_bus_test_support.h"

namespace platform {
namespace {

using testing_support::FakeFileManager;

TEST(FileManager, ItemsAndPropertiesGoToTheServiceElseTheParentFolderOpens) {
  testing_support::PrivateSessionBus private_bus;  // the name is ours alone there
  ASSERT_EQ(private_bus.error(), "");
  std::vector<std::string> opened;
  const FolderOpener record = [&](const std::string& folder) {
    opened.push_back(folder);
    return sorvane::Result<void>(sorvane::ok());
  };
  {
    // The block bounds the fake's life: once it is destroyed, the same two calls must take the
    // fallback.
    FakeFileManager manager;
    ASSERT_TRUE(manager.owns_name());
    EXPECT_TRUE(reveal_item("/home/u/a b#c.txt", record));
    EXPECT_TRUE(show_item_properties("/home/u/notes", record));
    EXPECT_EQ(manager.calls(), (std::vector<std::string>{"ShowItems file:///home/u/a%20b%23c.txt",
                                                         "ShowItemProperties file:///home/u/notes"}));
    // A call the service answered must not open the folder as well.
    EXPECT_TRUE(opened.empty());
  }
  // No file manager on the bus: the folder that holds the item.
  EXPECT_TRUE(reveal_item("/home/u/a b#c.txt", record));
  EXPECT_TRUE(show_item_properties("/home/u/notes", record));
  // Both items sit in /home/u, so the same folder is expected twice, once per call.
  EXPECT_EQ(opened, (std::vector<std::string>{"/home/u", "/home/u"}));
}

}  // namespace
}  // namespace platform

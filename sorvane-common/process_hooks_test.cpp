#include "sorvane-common/process_hooks.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "sorvane-common/fatal.h"

namespace sorvane {
namespace {

void say(std::string_view text) { (void)::write(STDERR_FILENO, text.data(), text.size()); }

// A handler that reports and returns: the default stop still follows.
void returning_handler(std::string_view message) {
  say("handled: ");
  say(message);
  say("\n");
}

// A handler that itself stops: the inner stop takes the default path.
void stopping_handler(std::string_view message) {
  say("handled once\n");
  fatal("inside the handler: " + std::string(message));
}

TEST(FatalDeathTest, TheHandlerHearsTheStopAndTheProcessStillEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        set_fatal_handler(returning_handler);
        SORVANE_ASSERT(1 > 2);
      },
      ::testing::KilledBySignal(SIGABRT), "^handled: assertion failed: 1 > 2\nassertion failed: 1 > 2\n$");
  EXPECT_EXIT(
      {
        set_fatal_handler(stopping_handler);
        fatal("bad width");
      },
      ::testing::KilledBySignal(SIGABRT), "^handled once\ninside the handler: bad width\n$");
  EXPECT_EXIT(fatal("no handler"), ::testing::KilledBySignal(SIGABRT), "^no handler\n$");
}

}  // namespace
}  // namespace sorvane

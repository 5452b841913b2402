/*
 * Checks what a program stop reports, which status it exits with and how the default report text
 * reads. Two cases install recording hooks, call stop_program on a thread of their own and join it
 * before they read the report. One case formats a fixed error without stopping anything, and the
 * last lets a child process really end.
 */
#include "platform/program_stop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/thread_name.h"

namespace platform {
namespace {

struct Stopped {
  int status;
};

// Replaces both hooks for one test: the report is recorded, and the exit step
// throws instead of ending the process.
class StopHooks {
 public:
  StopHooks() {
    // The hook captures this object's address, so the object must stay in place and outlive each
    // stop_program call made while it is installed.
    old_fatal_ = set_fatal_hook([this](const FatalError& e) { reports.push_back(e); });
    old_exit_ = set_exit_hook([](int status) { throw Stopped{status}; });
  }
  ~StopHooks() {
    set_fatal_hook(std::move(old_fatal_));
    set_exit_hook(std::move(old_exit_));
  }
  std::vector<FatalError> reports;

 private:
  FatalHook old_fatal_;
  ExitHook old_exit_;
};

TEST(ProgramStop, ReportsMessageLocationAndThreadThenExits) {
  StopHooks hooks;
  int status = 0;
  std::thread([&] {
    set_thread_name("config-builder");
    // The throw from the exit hook has to be caught on this thread: an exception that leaves a
    // std::thread function terminates the process.
    try {
      stop_program("unable to create thread with 8MiB stack: Resource temporarily unavailable");
    } catch (const Stopped& s) {
      status = s.status;
    }
  }).join();

  EXPECT_EQ(status, kStopStatus);
  ASSERT_EQ(hooks.reports.size(), 1u);
  const FatalError& e = hooks.reports[0];
  EXPECT_EQ(e.message, "unable to create thread with 8MiB stack: Resource temporarily unavailable");
  EXPECT_EQ(e.thread, "config-builder");
  EXPECT_THAT(e.location, testing::MatchesRegex(".*program_stop_test\\.cpp:[0-9]+:[0-9]+"));
}

TEST(ProgramStop, UnnamedThreadIsReportedAsUnnamed) {
  StopHooks hooks;
  std::thread([] {
    try {
      stop_program("failed to spawn thread");
    } catch (const Stopped&) {
    }
  }).join();
  ASSERT_EQ(hooks.reports.size(), 1u);
  EXPECT_EQ(hooks.reports[0].thread, "unnamed");
}

TEST(ProgramStop, DefaultMessageForm) {
  FatalError e{"ERR: Vantrel app failed to run: no display", "app/main.cpp:12:5", "main"};
  EXPECT_EQ(default_fatal_message(e),
            "thread 'main' stopped at app/main.cpp:12:5:\n"
            "ERR: Vantrel app failed to run: no display\n");
}

// The real thing: without hooks the message goes to standard error and the
// process ends with the stop status.
TEST(ProgramStopDeathTest, EndsTheProcessWithTheMessage) {
  // The threadsafe style runs the test binary again for the child, so the child does not depend on
  // threads of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(stop_program("ERR failed to get macOS locale settings"), testing::ExitedWithCode(kStopStatus),
              "stopped at .*program_stop_test\\.cpp:[0-9]+:[0-9]+:\nERR failed to get macOS locale settings\n");
}

}  // namespace
}  // namespace platform

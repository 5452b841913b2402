/*
 * Runs real threads to check the name, the stack size, the report of an escaped exception and the
 * dropped handle. The tests that join do so before looking at what the body wrote; join orders
 * those writes, so plain locals are enough. The dropped-handle test cannot join and polls an
 * atomic flag instead.
 */
#include "platform/named_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/program_stop.h"
#include "platform/thread_name.h"

namespace platform {
namespace {

TEST(NamedThread, BodyRunsUnderItsName) {
  std::optional<std::string> name;
  auto thread = start_thread({.name = "realm-startup-thread"}, [&] { name = thread_name(); });
  ASSERT_TRUE(thread.ok()) << thread.error();
  thread->join();
  EXPECT_EQ(name, "realm-startup-thread");
}

TEST(NamedThread, StackSizeIsHonoured) {
  std::size_t stack = 0;
  auto thread = start_thread({.name = "big-stack", .stack_size = 8 << 20}, [&] {
    pthread_attr_t attr;
    // Asks for the running thread's actual attributes, not the requested ones; the size must reach
    // 8 << 20, that is 8388608 bytes.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  ASSERT_TRUE(thread.ok());
  thread->join();
  EXPECT_GE(stack, std::size_t{8} << 20);
}

// An error escaping the body is reported with the thread's name and ends only
// that thread.
TEST(NamedThread, EscapingErrorIsReportedAndEndsOnlyTheThread) {
  // The thrown int is no std::exception, so it takes run's second handler and its fixed text.
  struct Case {
    std::function<void()> body;
    std::string message;
  } cases[] = {
      {[] { throw std::runtime_error("index writer lost"); }, "index writer lost"},
      {[] { throw 42; }, "unknown error"},
  };
  for (auto& c : cases) {
    std::vector<FatalError> reports;
    auto old = set_fatal_hook([&](const FatalError& e) { reports.push_back(e); });
    auto thread = start_thread({.name = "file-watcher"}, c.body);
    ASSERT_TRUE(thread.ok());
    thread->join();
    // The hook refers to this round's `reports`, so the old one is put back before the checks on
    // it can leave the test.
    set_fatal_hook(std::move(old));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, c.message);
    EXPECT_EQ(reports[0].thread, "file-watcher");
  }
}

TEST(NamedThread, DroppedHandleDetaches) {
  std::atomic<bool> ran = false;
  {
    auto thread = start_thread({.name = "detached"}, [&] { ran = true; });
    ASSERT_TRUE(thread.ok());
  }  // no join: must not end the process
  // Allows 500 sleeps of 2 ms, at least a second in all, for the detached thread to run.
  for (int i = 0; i < 500 && !ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace platform

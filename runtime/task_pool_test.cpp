/*
 * Exercises the pool through its visible effects: how many tasks run at once, when it counts as
 * idle, and what reaches the fatal hook when a task fails. The two failure tests put the pool in
 * an inner scope, because its destructor drains the queue and waits for the threads, so the
 * results are final when they are read. The fatal hook is process-wide, so both tests put the
 * previous one back.
 */
#include "runtime/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <source_location>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/fatal.h"
#include "platform/program_stop.h"
#include "platform/thread_name.h"

namespace runtime {
namespace {

using namespace std::chrono_literals;

// Polls up to 500 times with 10 ms between, so it gives up after about five seconds; one last call
// after the final sleep decides the result.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

TEST(TaskPool, BlockingTasksDoNotWaitForEachOther) {
  TaskPool pool({"pool-test", 8, 50ms});
  // Four tasks that each wait until all four run: they need four threads.
  std::mutex mutex;
  std::condition_variable cv;
  int running = 0;
  std::set<std::string> names;
  std::atomic<int> done{0};
  for (int i = 0; i < 4; ++i) {
    pool.spawn([&] {
      std::unique_lock lock(mutex);
      ++running;
      names.insert(platform::thread_name().value_or(""));
      cv.notify_all();
      // The limit lets the tasks end even if fewer than four threads ever run them.
      cv.wait_for(lock, 5s, [&] { return running == 4; });
      ++done;
    });
  }
  ASSERT_TRUE(eventually([&] { return done == 4; }));
  EXPECT_EQ(names, std::set<std::string>{"pool-test"});
  // Idle threads end after their keep-alive time.
  EXPECT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
}

TEST(TaskPool, IsIdleOnlyWhenEveryQueuedTaskHasRun) {
  TaskPool pool;
  EXPECT_TRUE(pool.idle());
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false, release = false;
  pool.spawn([&] {
    std::unique_lock lock(mutex);
    started = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });
  {
    // Waits until the task is on a thread, so the next check sees a running task with an empty
    // queue and not merely a queued one.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return started; });
  }
  EXPECT_FALSE(pool.idle());  // running
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  // idle() turns true only once the worker has come back to the pool's lock and waits again,
  // slightly after the task body returns, hence the polling.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pool.idle() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(pool.idle());
}

TEST(TaskPool, AFailingTaskEndsAlone) {
  std::mutex mutex;
  std::vector<platform::FatalError> reports;
  auto previous = platform::set_fatal_hook([&](const platform::FatalError& e) {
    std::lock_guard lock(mutex);
    reports.push_back(e);
  });
  std::atomic<int> ran{0};
  {
    TaskPool pool({"pool-test", 1, 1s});  // one thread: the same one must go on
    pool.spawn([] { throw std::runtime_error("task failed"); });
    for (int i = 0; i < 3; ++i) pool.spawn([&] { ++ran; });
  }  // the destructor runs what is queued, then waits for the thread
  // Restored only after the pool is gone: until then a worker could still call the hook, which
  // writes to this test's locals.
  platform::set_fatal_hook(previous);
  EXPECT_EQ(ran, 3);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "task failed");
  EXPECT_EQ(reports[0].thread, "pool-test");
}

TEST(TaskPool, AnInvariantBreakInATaskIsReportedOnceWhereItBroke) {
  std::mutex mutex;
  std::vector<platform::FatalError> reports;
  auto previous = platform::set_fatal_hook([&](const platform::FatalError& e) {
    std::lock_guard lock(mutex);
    reports.push_back(e);
  });
  std::source_location where;
  std::atomic<bool> after_fatal{false};
  std::atomic<int> ran{0};
  {
    TaskPool pool({"pool-test", 1, 1s});
    pool.spawn([&] {
      where = std::source_location::current();
      // Off the main thread this reports and then throws ThreadStop, so the assignment below is
      // not reached; run_guarded recognises the type and adds no second report.
      runtime::fatal("index writer missing", where);
      after_fatal = true;
    });
    pool.spawn([] { throw 42; });  // no text to report
    pool.spawn([&] { ++ran; });
  }
  platform::set_fatal_hook(previous);
  EXPECT_FALSE(after_fatal);
  EXPECT_EQ(ran, 1);
  // Three tasks give two reports: one from fatal(), one for the thrown int.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].message, "index writer missing");
  EXPECT_EQ(reports[0].location,
            std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()));
  EXPECT_EQ(reports[0].thread, "pool-test");
  EXPECT_EQ(reports[1].message, "unknown panic payload");
  EXPECT_EQ(reports[1].location, "unknown location");
}

TEST(TaskPool, TheProcessWidePoolRunsTasks) {
  std::atomic<bool> ran{false};
  run_on_blocking_pool([&] { ran = true; });
  EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

}  // namespace
}  // namespace runtime

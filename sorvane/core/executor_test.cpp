/*
 * Runs the same map calls on a single-thread executor and on a pool, since both must give the same
 * results. The remaining cases cover what only a pool has: a job whose task throws, the names of
 * its threads, and a map started from inside one of its own jobs.
 */
#include "sorvane/core/executor.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "sorvane/core/thread_name.h"

namespace sorvane {
namespace {

std::vector<Executor> both_kinds() {
  std::vector<Executor> out{Executor::single_thread()};
  auto pool = Executor::with_pool(3, "sorvane-search-test-");
  // A non-fatal check, because gtest's ASSERT macros can't be used in a function that returns a
  // value.
  EXPECT_TRUE(pool);
  out.push_back(std::move(pool).value());
  return out;
}

TEST(Executor, MapKeepsItemOrder) {
  for (const Executor& ex : both_kinds()) {
    SCOPED_TRACE(ex.is_single_thread() ? "single thread" : "pool");
    std::vector<int> items;
    // Pool jobs may finish out of order, so a long list tests that map places results by index:
    // position 7 must hold 49 whichever thread computed it.
    for (int i = 0; i < 200; ++i) items.push_back(i);
    auto squares = ex.map([](const int& i) -> EngineResult<int> { return i * i; }, items);
    ASSERT_TRUE(squares);
    ASSERT_EQ(squares->size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ((*squares)[static_cast<size_t>(i)], i * i);

    // With no items the pool's wait condition is 0 == 0, so map returns at once without a job to
    // wake it.
    auto empty = ex.map([](const int& i) -> EngineResult<int> { return i; }, std::vector<int>{});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
  }
}

TEST(Executor, ErrorsAndFailedJobs) {
  auto fail_on_3 = [](const int& i) -> EngineResult<int> {
    if (i == 3) return err(EngineError::internal_error("three"));
    return i;
  };
  // Only item 3 fails, so the pool, which takes the first error to arrive, has a single candidate
  // and both kinds report the same text.
  for (const Executor& ex : both_kinds()) {
    auto r = ex.map(fail_on_3, std::vector<int>{1, 2, 3, 4});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Internal error: 'three'");
  }
  // Single thread: the first error stops the map.
  int calls = 0;
  auto counted = [&](const int& i) -> EngineResult<int> {
    ++calls;
    return fail_on_3(i);
  };
  // The failing item stands first, so 4 and 5 must not reach the task. The plain counter needs no
  // lock because the tasks run on this thread.
  EXPECT_FALSE(Executor::single_thread().map(counted, std::vector<int>{3, 4, 5}));
  EXPECT_EQ(calls, 1);

  // A pool job whose task throws sends nothing.
  auto pool = Executor::with_pool(2, "sorvane-test-");
  ASSERT_TRUE(pool);
  auto r = pool->map(
      [](const int& i) -> EngineResult<int> {
        // The throw skips the step that stores a message, but the job is still counted as
        // finished. The map therefore wakes with 3 jobs done and 2 results, and 2 < 3 gives the
        // error.
        if (i == 1) throw std::runtime_error("boom");
        return i;
      },
      std::vector<int>{0, 1, 2});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Internal error: 'One of the mapped execution failed.'");
  // The pool still serves afterwards.
  EXPECT_TRUE(pool->map([](const int& i) -> EngineResult<int> { return i; }, std::vector<int>{7}));
}

TEST(Executor, PoolThreadsAreNamed) {
  auto pool = Executor::with_pool(2, "thread-sorvane-search-");
  ASSERT_TRUE(pool);
  std::vector<int> items(50, 0);
  auto names = pool->map(
      [](const int&) -> EngineResult<std::pair<std::string, std::string>> {
        // Linux limits a thread name to 16 bytes including the terminating zero, so this buffer
        // holds a whole one.
        char os_name[16] = {};
        pthread_getname_np(pthread_self(), os_name, sizeof os_name);
        return std::pair{current_thread_name(), std::string(os_name)};
      },
      items);
  ASSERT_TRUE(names);
  for (const auto& [full, os] : *names) {
    // Which thread takes a job isn't fixed, so either name is accepted and neither has to appear.
    EXPECT_TRUE(full == "thread-sorvane-search-0" || full == "thread-sorvane-search-1") << full;
    // The remaining prefix is exactly 15 characters, so the digit is cut off and both threads show
    // the same OS name.
    EXPECT_EQ(os, "sorvane-search-");  // "thread-" dropped, cut to 15 bytes
  }
}

// A map called from a thread of its own pool runs there, in item order:
// with one thread, waiting for queued jobs would wait forever.
TEST(Executor, MapFromItsOwnPoolRunsOnTheCallingThread) {
  auto ex = Executor::with_pool(1, "sorvane-nested-");
  ASSERT_TRUE(ex);
  std::optional<EngineResult<std::vector<int>>> inner;
  bool same_thread = true;
  auto outer = ex->map(
      [&](const int&) -> EngineResult<int> {
        const std::thread::id outer_thread = std::this_thread::get_id();
        // Written on the pool thread and read by the test only after the outer map has returned,
        // so the two accesses can't overlap.
        inner = ex->map(
            [&](const int& i) -> EngineResult<int> {
              same_thread = same_thread && std::this_thread::get_id() == outer_thread;
              return i * 10;
            },
            std::vector<int>{1, 2, 3});
        return 0;
      },
      std::vector<int>{0});
  ASSERT_TRUE(outer);
  // First that the nested map ran at all, then that it succeeded.
  ASSERT_TRUE(inner && *inner);
  EXPECT_EQ(**inner, (std::vector<int>{10, 20, 30}));
  EXPECT_TRUE(same_thread);
}

}  // namespace
}  // namespace sorvane

#include "sorvane/core/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "sorvane-common/idle_memory.h"
#include "sorvane/core/thread_name.h"

namespace sorvane {
namespace {

TEST(ThreadPool, NamesItsThreads) {
  auto numbered = ThreadPool::create(2, "merge_thread_");
  auto single = ThreadPool::create_single("segment_updater");
  ASSERT_TRUE(numbered && single);
  std::promise<std::string> a;
  std::promise<std::string> b;
  (*numbered)->spawn([&] { a.set_value(current_thread_name()); });
  (*single)->spawn([&] { b.set_value(current_thread_name()); });
  EXPECT_EQ(a.get_future().get().substr(0, 13), "merge_thread_");
  EXPECT_EQ(b.get_future().get(), "segment_updater");
}

TEST(ThreadPool, MayBeDroppedByItsOwnJob) {
  // The job holds the last reference: the pool goes on its own thread,
  // which must not join itself; the job after it still runs.
  auto created = ThreadPool::create(2, "t");
  ASSERT_TRUE(created);
  std::shared_ptr<ThreadPool> pool = std::move(*created);
  std::promise<void> released;
  std::promise<void> second_ran;
  pool->spawn([p = pool, &released]() mutable {
    released.get_future().wait();
    p.reset();
  });
  pool->spawn([&] { second_ran.set_value(); });
  second_ran.get_future().wait();
  pool.reset();  // the first job now holds the only reference
  released.set_value();
}

TEST(ThreadPool, GivesFreedMemoryBackWhenItRunsOutOfJobsOnlyWhenMadeTo) {
  for (auto [when_idle, expected] :
       {std::pair{WhenIdle::ReleaseFreedMemory, 1}, std::pair{WhenIdle::KeepFreedMemory, 0}}) {
    std::atomic<int> releases{0};
    IdleMemoryReleaseForTest counting([&] { ++releases; });
    {
      auto created = ThreadPool::create(1, "t", when_idle);
      ASSERT_TRUE(created);
      std::shared_ptr<ThreadPool> pool = std::move(*created);
      std::promise<void> go;
      std::shared_future<void> gate = go.get_future().share();
      // Three jobs queued behind a closed gate run back to back: the thread
      // is idle only after the last.
      for (int i = 0; i < 3; ++i) pool->spawn([gate] { gate.wait(); });
      go.set_value();
    }  // joined once the queued jobs are done
    EXPECT_EQ(releases.load(), expected);
  }
}

}  // namespace
}  // namespace sorvane

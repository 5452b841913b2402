#include "sorvane/core/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>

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
    {
      auto created = ThreadPool::create(1, "t", when_idle, [&] { ++releases; });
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

TEST(ThreadPool, EveryThreadGivesFreedMemoryBackOnceWhenAsked) {
  std::mutex mutex;
  std::multiset<std::thread::id> released_by;
  std::promise<void> all_released;
  auto recording = [&] {
    std::lock_guard lock(mutex);
    released_by.insert(std::this_thread::get_id());
    if (released_by.size() == 3) all_released.set_value();
  };
  {
    // Made to keep freed memory: only the request makes them give it back.
    auto created = ThreadPool::create(3, "t", WhenIdle::KeepFreedMemory, recording);
    ASSERT_TRUE(created);
    std::shared_ptr<ThreadPool> pool = std::move(*created);
    // One thread is busy when asked: it answers once its job is done.
    std::promise<void> go;
    std::promise<void> started;
    pool->spawn([&, gate = go.get_future().share()] {
      started.set_value();
      gate.wait();
    });
    started.get_future().wait();
    pool->release_idle_memory();
    go.set_value();
    all_released.get_future().wait();
  }  // joined: no thread released a second time
  std::set<std::thread::id> threads(released_by.begin(), released_by.end());
  EXPECT_EQ(released_by.size(), 3u);
  EXPECT_EQ(threads.size(), 3u);
}

}  // namespace
}  // namespace sorvane

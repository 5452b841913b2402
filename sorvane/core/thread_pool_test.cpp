#include "sorvane/core/thread_pool.h"

#include <gtest/gtest.h>

#include <future>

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

}  // namespace
}  // namespace sorvane

/*
 * Checks the write-once rule of the cell and the release of the connection's mutex, using
 * in-memory databases so that no files are needed.
 */
#include "mdb/shared_connection.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace mdb {
namespace {

std::shared_ptr<SharedConnection> memory_connection() {
  auto connection = Connection::open(":memory:");
  EXPECT_TRUE(connection.ok());
  return std::make_shared<SharedConnection>(std::move(connection).value());
}

TEST(ConnectionCellTest, EmptyUntilFilledThenNeverReplaced) {
  ConnectionCell cell;
  EXPECT_EQ(cell.get(), nullptr);
  auto first = memory_connection();
  auto second = memory_connection();
  EXPECT_TRUE(cell.set(first));
  EXPECT_FALSE(cell.set(second));
  EXPECT_EQ(cell.get(), first);
}

TEST(SharedConnectionTest, TryLockReportsAHeldMutexAtOnce) {
  auto shared = memory_connection();
  // The promises fix the order without sleeping: the try below runs only once the holder has the
  // lock, and the holder keeps it until told. A second thread is needed because trying a
  // std::timed_mutex its own thread holds is undefined.
  std::promise<void> locked, release;
  std::thread holder([&] {
    auto guard = shared->lock();
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  EXPECT_FALSE(shared->try_lock().has_value());
  release.set_value();
  // After the join the holder's guard is certainly destroyed, so the next try must succeed.
  holder.join();

  auto guard = shared->try_lock();
  ASSERT_TRUE(guard.has_value());
  EXPECT_TRUE((*guard)->execute("CREATE TABLE t (x)").ok());
}

TEST(SharedConnectionTest, AFailedHolderReleasesTheMutex) {
  auto shared = memory_connection();
  try {
    auto guard = shared->lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(shared->try_lock().has_value());
}

}  // namespace
}  // namespace mdb

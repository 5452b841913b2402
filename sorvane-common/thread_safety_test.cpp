#include "sorvane-common/thread_safety.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

namespace sorvane {
namespace {

using std::chrono::milliseconds;

// Whether another thread gets the mutex at once, exclusively or shared.
template <class M>
bool free_elsewhere(M& mutex) {
  return std::async(std::launch::async,
                    [&] {
                      if (!mutex.try_lock()) return false;
                      mutex.unlock();
                      return true;
                    })
      .get();
}
template <class M>
bool readable_elsewhere(M& mutex) {
  return std::async(std::launch::async,
                    [&] {
                      if (!mutex.try_lock_shared()) return false;
                      mutex.unlock_shared();
                      return true;
                    })
      .get();
}

TEST(MutexLockTest, HoldsUntilItsScopeEndsOrItLetsGo) {
  TimedMutex mutex;
  {
    MutexLock lock(mutex);
    EXPECT_FALSE(free_elsewhere(mutex));
    lock.unlock();
    EXPECT_TRUE(free_elsewhere(mutex));
    lock.lock();
    EXPECT_FALSE(free_elsewhere(mutex));
  }
  EXPECT_TRUE(free_elsewhere(mutex));

  // Deferred, then tried with a limit: refused while another thread holds
  // the mutex, taken once it lets go, and released at the scope's end.
  std::promise<void> let_go;
  std::promise<void> taken;
  std::thread holder([&] {
    MutexLock held(mutex);
    taken.set_value();
    let_go.get_future().wait();
  });
  taken.get_future().wait();
  {
    MutexLock lock(mutex, std::defer_lock);
    EXPECT_FALSE(lock.try_lock_for(milliseconds(5)));
    EXPECT_FALSE(lock.owns_lock());
    let_go.set_value();
    holder.join();
    EXPECT_TRUE(lock.try_lock_for(milliseconds(5000)));
    EXPECT_FALSE(free_elsewhere(mutex));
  }
  EXPECT_TRUE(free_elsewhere(mutex));

  // Adopted after a successful try: released at the scope's end.
  ASSERT_TRUE(mutex.try_lock_for(milliseconds(5000)));
  { MutexLock adopted(mutex, std::adopt_lock); }
  EXPECT_TRUE(free_elsewhere(mutex));
}

TEST(ReaderLockTest, SharesWithReadersAndKeepsWritersOut) {
  SharedTimedMutex mutex;
  {
    ReaderLock lock(mutex);
    EXPECT_TRUE(readable_elsewhere(mutex));
    EXPECT_FALSE(free_elsewhere(mutex));
  }
  EXPECT_TRUE(free_elsewhere(mutex));
  {
    MutexLock writing(mutex);
    EXPECT_FALSE(readable_elsewhere(mutex));
    // A reader that tries with a limit gives up while the writer holds on.
    std::async(std::launch::async, [&] {
      ReaderLock reader(mutex, std::defer_lock);
      EXPECT_FALSE(reader.try_lock_for(milliseconds(5)));
    }).get();
  }
  ReaderLock reader(mutex, std::defer_lock);
  EXPECT_TRUE(reader.try_lock_for(milliseconds(5000)));
  EXPECT_TRUE(readable_elsewhere(mutex));
}

// A condition variable waits on the lock's standard lock: the wait lets
// the mutex go, so the notifier can take it, and has it back on waking.
TEST(MutexLockTest, AConditionVariableWaitsOnTheNativeLock) {
  Mutex mutex;
  std::condition_variable changed;
  bool ready = false;
  std::thread notifier([&] {
    MutexLock lock(mutex);
    ready = true;
    changed.notify_all();
  });
  {
    MutexLock lock(mutex);
    changed.wait(lock.native(), [&] { return ready; });
    EXPECT_TRUE(ready);
    EXPECT_FALSE(free_elsewhere(mutex));
  }
  notifier.join();
}

}  // namespace
}  // namespace sorvane

// The stash on the desktop's clipboard, with the main loop on this thread:
// a pool thread that holds the stash's lock in use_stash waits for the main
// loop to write; the main thread meanwhile waits for that lock in
// unstash_clipboard_airlock. Neither may wait for the other forever.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "platform/main_loop_test_support.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "clipboard/clipboard_commands.h"
#include "platform/x11_test_support.h"
#include "runtime/task_pool.h"

namespace clipboard {
namespace {

// Ends the test program when the test has not finished in time: a deadlock
// shows as a failure, not as a hang.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
            std::fprintf(stderr, "deadlock: the test did not finish in time\n");
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

TEST(StashOnTheDesktop, UseStashOnAPoolThreadAndUnstashOnTheMainThreadBothFinish) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  platform::testing_x11::PrivateXServer server;
  platform::testing_x11::DisplayKeeper keeper;
  ASSERT_TRUE(keeper.ok());
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
  Watchdog watchdog(std::chrono::seconds(30));

  platform::Pasteboard& pasteboard = platform::general_pasteboard();
  ClipboardLock lock;
  ClipboardState state;
  ASSERT_TRUE(pasteboard.write_text("the user's copy"));
  set_stash(lock.lock().stash(), pasteboard);
  ASSERT_TRUE(pasteboard.write_text("written in between"));

  std::atomic<bool> holding{false}, finished{false};
  std::optional<std::string> pool_error;
  {
    runtime::TaskPool pool;
    pool.spawn([&] {
      auto held = lock.lock();
      holding = true;
      // The main thread is in the command by now, waiting for the lock.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (auto used = use_stash(held.stash(), pasteboard, state.ignore_next_change); !used) pool_error = used.error();
      finished = true;
    });
    ASSERT_TRUE(platform::test_support::pump_main_loop_until([&] { return holding.load(); }));

    std::ostringstream out, err;
    ClipboardContext context;
    context.pasteboard = &pasteboard;
    context.lock = &lock;
    context.state = &state;
    context.out = &out;
    context.err = &err;
    unstash_clipboard_airlock(context);
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(out.str(), "Unstashed data\n");
    EXPECT_EQ(err.str(), "");
  }
  EXPECT_EQ(pool_error, std::nullopt);
  EXPECT_EQ(pasteboard.read_text(), "the user's copy");
  g_main_context_release(g_main_context_default());
}

}  // namespace
}  // namespace clipboard

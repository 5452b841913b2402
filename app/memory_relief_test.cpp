#include "app/memory_relief.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mdb/connection.h"
#include "platform/program_stop.h"
#include "platform/shell/fake_shell.h"
#include "runtime/fatal.h"

namespace app {
namespace {

using platform::shell::AppBuilder;
using platform::shell::FakeShell;
using platform::shell::WindowConfig;

// Each call opens a separate in-memory SQLite database, so the clipboard and main connections have
// different raw handles and can be locked independently.
std::shared_ptr<mdb::SharedConnection> memory_db() {
  auto c = mdb::Connection::open(":memory:");
  EXPECT_TRUE(c);
  return std::make_shared<mdb::SharedConnection>(std::move(c).value());
}

// A shell with a hidden window "main", fakes for every step of a cycle that
// record what ran ("gc", "purge", "db:clipboard", "db:main", "alloc",
// "reload"), an item index and no download.
class MemoryReliefTest : public ::testing::Test {
 protected:
  MemoryReliefTest() {
    flags_.ui_mounted = true;

    AppBuilder builder;
    builder.identity = {"Vantrel", "0.1.0", "com.vantrel.macos"};
    builder.pages = platform::shell::static_pages({{"index.html", "<!doctype html><title>t</title>"}}, "");
    WindowConfig main;
    main.label = "main";
    main.page = "index.html";
    // A visible "main" would end each cycle right after the index collection.
    main.visible = false;
    builder.windows = {main};
    shell_ = std::make_unique<FakeShell>(std::move(builder));
    EXPECT_TRUE(shell_->start());

    index_.try_lock_writer = [this] { return writer_.try_lock(); };
    index_.unlock_writer = [this] { writer_.unlock(); };
    // Notes "gc" before the error is returned, so a failed collection still appears in the record.
    index_.remove_unused_files = [this]() -> sorvane::Result<void> {
      note("gc");
      if (!gc_error_.empty()) return sorvane::err(gc_error_);
      return sorvane::ok();
    };
    index_.item_index_set = [this] { return item_index_set_; };

    // Sets the pace of release_memory's loop. The three cycles ThreadRunsCyclesUntilStopped waits
    // for would take six minutes at the default 120 s.
    env_.interval = std::chrono::milliseconds(1);
    env_.app = [this] { return with_app_ ? shell_.get() : nullptr; };
    // Hands out a copy, but its closures hold `this`, so they still act on the fixture's own
    // writer_ and gc_error_.
    env_.index_relief = [this] { return index_; };
    env_.running_media_downloads = [this] { return downloads_; };
    env_.clipboard_db = [this] { return clipboard_; };
    env_.main_db = [this] { return main_db_; };
    env_.release_db_memory = [this](mdb::Connection& c) {
      // One callback serves both databases; the raw handle tells which one the cycle is releasing.
      note(c.raw() == clipboard_raw_ ? "db:clipboard" : "db:main");
    };
    env_.release_allocator_memory = [this] { note("alloc"); };
    env_.purge_web_caches = [this](platform::shell::AppHandle&) { note("purge"); };
    env_.reload_page = [this](platform::shell::Window& w) { note("reload " + w.label()); };
    env_.launcher_flags = [this]() -> window::LauncherFlags& { return flags_; };
  }

  void note(std::string what) {
    // Notes come from the cycle's thread and, for posted work, from the test's thread.
    std::lock_guard lock(mutex_);
    ran_.push_back(std::move(what));
  }

  struct Cycle {
    std::vector<std::string> ran;
    std::string out;
    std::string err;
  };
  // One cycle on a thread of its own (as the relief thread), then the work it
  // posted to the main thread.
  Cycle cycle() {
    ran_.clear();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Joining first means everything the cycle posted is queued before run_pending, which is why
    // "purge" lands after "alloc". It also makes the unlocked reads of ran_ below sound.
    std::thread([this] { run_memory_relief_cycle(env_); }).join();
    shell_->run_pending();
    Cycle c;
    c.out = ::testing::internal::GetCapturedStdout();
    c.err = ::testing::internal::GetCapturedStderr();
    c.ran = ran_;
    return c;
  }

  std::unique_ptr<FakeShell> shell_;
  std::timed_mutex writer_;
  runtime::IndexRelief index_;
  std::shared_ptr<mdb::SharedConnection> clipboard_ = memory_db();
  std::shared_ptr<mdb::SharedConnection> main_db_ = memory_db();
  // Members are initialized in declaration order, so this must stay below clipboard_. The lock is
  // a temporary and is released when the initializer ends.
  sqlite3* clipboard_raw_ = clipboard_->lock()->raw();
  bool item_index_set_ = true;
  bool with_app_ = true;
  std::size_t downloads_ = 0;
  std::string gc_error_;
  window::LauncherFlags flags_;
  MemoryReliefEnv env_;
  std::mutex mutex_;
  std::vector<std::string> ran_;
};

using Steps = std::vector<std::string>;
const Steps kQuietCycle = {"gc", "db:clipboard", "db:main", "alloc", "purge"};  // purge runs posted, last

TEST_F(MemoryReliefTest, WhatACycleDoes) {
  flags_.ui_mounted = false;
  auto before_mount = cycle();
  EXPECT_EQ(before_mount.ran, Steps{});
  EXPECT_EQ(before_mount.out, "");  // not even the counter line
  EXPECT_EQ(*env_.cycles, 0);

  flags_.ui_mounted = true;
  shell_->window("main")->show();
  auto visible = cycle();
  // The collection comes before the visibility check, so it runs even while the launcher is shown.
  EXPECT_EQ(visible.ran, Steps{"gc"});
  EXPECT_EQ(visible.out, "");
  EXPECT_EQ(*env_.cycles, 0);

  shell_->window("main")->hide();
  item_index_set_ = false;
  EXPECT_EQ(cycle().ran, Steps{"gc"});

  item_index_set_ = true;
  auto quiet = cycle();
  EXPECT_EQ(quiet.ran, kQuietCycle);
  EXPECT_EQ(quiet.out, "[mem] WRK counter: 1\n");

  gc_error_ = "Segment updater killed";
  auto failed_gc = cycle();
  // A failed collection does not end the cycle: the later steps run and the count goes from 1 to
  // 2.
  EXPECT_EQ(failed_gc.ran, kQuietCycle);
  EXPECT_EQ(failed_gc.err, "GC_ERR Segment updater killed\n");
  EXPECT_EQ(failed_gc.out, "[mem] WRK counter: 2\n");

  with_app_ = false;
  auto no_handle = cycle();
  // Without an app handle only the purge drops out; it prints its line and the cycle still counts.
  EXPECT_EQ(no_handle.ran, (Steps{"gc", "db:clipboard", "db:main", "alloc"}));
  EXPECT_EQ(no_handle.out, "[wkwebview_purge]: app_handle not initialized\n[mem] WRK counter: 3\n");
}

TEST_F(MemoryReliefTest, BusyLocksAreSkippedNotWaitedFor) {
  // The test's thread holds both locks while the cycle runs on another one. Trying a standard
  // mutex that the same thread already holds would be undefined.
  std::lock_guard writer(writer_);
  auto clipboard = clipboard_->lock();
  // cycle() joins its thread: a wait for either lock would hang here.
  EXPECT_EQ(cycle().ran, (Steps{"db:main", "alloc", "purge"}));
}

TEST_F(MemoryReliefTest, PageReloadsAtTheTenthQuietCycle) {
  // Counts 1 to 9 do not exceed kQuietCyclesBeforeReload. The tenth cycle makes it 10 > 9, so the
  // page reloads, no counter line is printed and the count returns to 0.
  for (int n = 1; n <= 9; ++n) EXPECT_EQ(cycle().out, "[mem] WRK counter: " + std::to_string(n) + "\n");
  auto tenth = cycle();
  EXPECT_EQ(tenth.out, "");
  EXPECT_EQ(tenth.ran.back(), "reload main");
  EXPECT_EQ(*env_.cycles, 0);
  EXPECT_TRUE(flags_.reloaded);

  // Until the flag is cleared the count goes on without a reload.
  for (int n = 1; n <= 12; ++n) EXPECT_EQ(cycle().out, "[mem] WRK counter: " + std::to_string(n) + "\n");
  flags_.reloaded = false;
  EXPECT_EQ(cycle().ran.back(), "reload main");  // 13 > 9
}

TEST_F(MemoryReliefTest, NoReloadWhileADownloadRuns) {
  downloads_ = 1;
  // The count keeps growing past 9 during a download and is not reset, so the first cycle after it
  // ends, at 15, reloads at once.
  for (int n = 1; n <= 14; ++n) {
    auto c = cycle();
    EXPECT_EQ(c.out, "[mem] WRK counter: " + std::to_string(n) + "\n");
    EXPECT_EQ(c.ran, kQuietCycle);
  }
  downloads_ = 0;
  EXPECT_EQ(cycle().ran.back(), "reload main");
}

TEST_F(MemoryReliefTest, CounterWrapsAt256) {
  // The count is 8 bits wide: 254 + 1 gives 255, the next cycle wraps to 0, then 1.
  flags_.reloaded = true;  // the page cannot be reloaded
  *env_.cycles = 254;
  EXPECT_EQ(cycle().out, "[mem] WRK counter: 255\n");
  EXPECT_EQ(cycle().out, "[mem] WRK counter: 0\n");
  EXPECT_EQ(cycle().out, "[mem] WRK counter: 1\n");
}

TEST_F(MemoryReliefTest, WithoutWindowMainThereIsNothingToReload) {
  shell_->window("main")->close();
  shell_->run_pending();
  *env_.cycles = 9;
  // The count goes from 9 to 10, enough for a reload, so no counter line is printed. With no
  // window to reload, the count is not reset and the flag stays clear.
  auto c = cycle();
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.ran, kQuietCycle);
  EXPECT_EQ(*env_.cycles, 10);
  EXPECT_FALSE(flags_.reloaded);
}

// A mounted cycle reaches the item index first: with nothing bound it stops,
// naming the hook, instead of reading as "no writer".
TEST_F(MemoryReliefTest, AnUnboundHookStopsTheCycle) {
  runtime::MemoryReliefHooks hooks;
  env_.index_relief = [&] { return hooks.index.get(); };
  flags_.ui_mounted = true;
  std::vector<std::string> reports;
  // Collects the fatal message for the check below; the previous hook is kept so that it can be
  // put back.
  auto previous = platform::set_fatal_hook([&](const platform::FatalError& e) { reports.push_back(e.message); });
  // Does not use cycle(): an exception that leaves a std::thread's function ends the program, so
  // ThreadStop has to be caught inside the thread.
  std::thread([this] {
    try {
      run_memory_relief_cycle(env_);
    } catch (const runtime::ThreadStop&) {
    }
  }).join();
  platform::set_fatal_hook(std::move(previous));
  EXPECT_EQ(reports, (std::vector<std::string>{"the item index's memory relief is not bound"}));
  EXPECT_EQ(*env_.cycles, 0);

  hooks.index.bind(index_);
  EXPECT_EQ(cycle().ran, kQuietCycle);
}

TEST_F(MemoryReliefTest, ThreadRunsCyclesUntilStopped) {
  ::testing::internal::CaptureStdout();
  {
    // Leaving the block destroys the jthread, which requests the stop and joins. More cycles may
    // run between the check and the stop, hence "at least 3" below.
    std::jthread relief([this](std::stop_token stop) { release_memory(env_, stop); });
    while (*env_.cycles < 3) std::this_thread::yield();
  }  // stops and joins
  ::testing::internal::GetCapturedStdout();
  EXPECT_GE(*env_.cycles, 3);
}

TEST(PurgeWebkitCaches, WithoutAWebViewPrintsOneLine) {
  AppBuilder builder;
  FakeShell shell(std::move(builder));
  ::testing::internal::CaptureStdout();
  purge_webkit_caches(shell);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[wkwebview_purge]: no web view found\n");
}

}  // namespace
}  // namespace app

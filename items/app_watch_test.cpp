#include "items/app_watch.h"

#include <gtest/gtest.h>

#include <thread>

#include "items/app_watch_test_support.h"
#include "platform/fake_file_watcher.h"
#include "platform/log.h"

namespace items {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::FileEvent;
using platform::FileEventKind;
using test_support::captured;

TEST(AppWatchEvents, ClassificationTable) {
  struct Case {
    FileEventKind kind;
    const char* path;
    AppEventClass expected;
  };
  const auto Create = FileEventKind::Create, Remove = FileEventKind::Remove, Modify = FileEventKind::Modify;
  const auto Dropped = AppEventClass::Dropped, Changed = AppEventClass::Changed, Icon = AppEventClass::IconChange;
  const Case cases[] = {
      {Create, "/Applications/Foo.app", Changed},
      {Remove, "/Applications/Foo.app", Changed},
      {Modify, "/Users/ada/Applications/Work/Foo.app", Changed},
      {Create, "/Applications/Foo.app/Contents/Info.plist", Dropped},
      {Modify, "/Applications/Foo.app/Contents", Dropped},
      {Create, "/Applications/.DS_Store", Dropped},
      {Create, "/Applications/.Hidden.app", Dropped},
      {Create, "/Users/ada/.Trash/Foo.app", Dropped},
      {Create, "/Users/ada/Downloads/tool/node_modules/electron/dist/Electron.app", Dropped},
      {Create, "/Library/Foo.app", Dropped},
      {Create, "/Users/ada/Library/Caches/Foo.app", Dropped},
      {Create, "/Applications/Retarget.app", Dropped},  // holds "target"
      {Create, "/Applications/Utilities.localized/Foo.app", Dropped},
      {Create, "/Applications/Foo.txt", Dropped},
      {Create, "/Applications/tmp", Dropped},
      // The custom icon Finder writes inside a bundle.
      {Modify, "/Applications/Foo.app/Icon\r", Icon},
      {Create, "/Applications/Foo.app/Icon\r", Dropped},
      {Remove, "/Applications/Foo.app/Icon\r", Dropped},
      {Modify, "/Applications/Foo.app/Icon", Icon},
      {Modify, "/Applications/Icon\r", Dropped},  // not inside a bundle
      // Desktop entries, wherever their folder lies.
      {Create, "/usr/share/applications/org.example.Retarget.desktop", Changed},
      {Remove, "/home/ada/.local/share/applications/kde/foo.desktop", Changed},
      {Modify, "/opt/share/applications/foo.desktop", Changed},
      {Create, "/usr/share/applications/.foo.desktop.tmp", Dropped},
      {Create, "/usr/share/applications/.desktop", Dropped},
      {Create, "/usr/share/applications/foo.desktop.dpkg-new", Dropped},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_app_event(c.kind, c.path), c.expected) << c.path;
}

TEST(AppWatchBatches, SizeTimeAndWhatCounts) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  AppChangeBatcher batcher(t0, 1500ms);
  EXPECT_FALSE(batcher.due(t0 + 1h));  // nothing pending
  EXPECT_FALSE(batcher.take({FileEventKind::Create, {}}));
  EXPECT_FALSE(batcher.take({FileEventKind::Create, {"/Applications/Foo.app/Contents/Info.plist"}}));
  EXPECT_EQ(batcher.pending(), 0u);

  // One entry per distinct bundle; the icon roots count too.
  EXPECT_TRUE(batcher.take({FileEventKind::Modify, {"/Applications/A.app/Icon\r"}}));
  for (int i = 0; i < 48; ++i) {
    ASSERT_TRUE(batcher.take({FileEventKind::Create, {"/Applications/B" + std::to_string(i) + ".app"}}));
    ASSERT_TRUE(batcher.take({FileEventKind::Remove, {"/Applications/B" + std::to_string(i) + ".app"}}));
  }
  EXPECT_EQ(batcher.pending(), 49u);
  EXPECT_FALSE(batcher.due(t0 + 1499ms));
  EXPECT_TRUE(batcher.due(t0 + 1500ms));
  EXPECT_TRUE(batcher.take({FileEventKind::Create, {"/Applications/Last.app"}}));
  EXPECT_TRUE(batcher.due(t0));  // the 50th starts a batch at once

  auto batch = batcher.take_batch();
  EXPECT_EQ(batch.changed.size(), 49u);
  EXPECT_EQ(batch.icon_roots, std::vector<std::string>{"/Applications/A.app"});
  EXPECT_EQ(batcher.pending(), 0u);
  batcher.flushed(t0 + 2h);
  EXPECT_TRUE(batcher.take({FileEventKind::Create, {"/Applications/Next.app"}}));
  EXPECT_FALSE(batcher.due(t0 + 2h + 1s));
}

class AppWatchLoop : public test_support::AppWatchTest {
 protected:
  void SetUp() override {
    AppWatchTest::SetUp();
    context_.make_watcher = platform::FakeFileWatcher::factory(log_);
  }

  // The watcher's channel once the loop has set up.
  std::shared_ptr<platform::WatchChannel> channel() {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(log_->mutex);
        if (log_->channel) return log_->channel;
      }
      std::this_thread::sleep_for(10ms);
    }
    return nullptr;
  }

  std::shared_ptr<platform::FakeFileWatcher::Log> log_ = std::make_shared<platform::FakeFileWatcher::Log>();
};

TEST_F(AppWatchLoop, RootsWatchedAndSetUpFailures) {
  // Folders that do not exist are left out without a word: here no local
  // Applications folder, no Downloads and one missing entry folder.
  const fs::path home = context_.home;
  const fs::path entries = tree_.dir("share/applications");
  context_.entry_folders = {{entries, true}, {tree_ / "none/applications", false}};
  auto [out, err] = captured([&] {
    std::thread loop([&] { watch_applications(true, context_); });
    channel()->close();
    loop.join();
  });
  EXPECT_EQ(log_->watched, (std::vector<fs::path>{context_.applications_root, entries}));
  EXPECT_EQ(out, "");

  // A folder that exists but refuses its watch is told; the others are
  // still watched.
  fs::create_directories(home / "Applications");
  fs::create_directories(home / "Downloads");
  struct Case {
    fs::path refused;
    const char* line;
  };
  const Case cases[] = {
      {context_.applications_root, "Error watching applications path: "},
      {home / "Applications", "Error watching local applications path: "},
      {home / "Downloads", "Error watching downloads path: "},
      {entries, "Error watching applications path: "},
  };
  for (const auto& c : cases) {
    auto log = std::make_shared<platform::FakeFileWatcher::Log>();
    // The system's watch limit: a refusal of a folder that is there (a
    // missing one is only a debug line).
    log->refusals[c.refused] = platform::WatchError{platform::WatchErrorKind::WatchLimit, "", {c.refused}};
    context_.make_watcher = platform::FakeFileWatcher::factory(log);
    // Closed before the loop starts: the set-up still runs to its end.
    auto [setup_out, setup_err] = captured([&] {
      std::thread loop([&] { watch_applications(true, context_); });
      log_ = log;
      channel()->close();
      loop.join();
    });
    EXPECT_EQ(setup_out, std::string(c.line) + "Error { kind: WatchLimit, paths: [\"" + c.refused.native() + "\"] }\n");
    EXPECT_EQ(log->watched.size(), 3u);
  }
}

TEST_F(AppWatchLoop, WatchErrorsAreReportedAndADisconnectEndsTheLoop) {
  auto [out, err] = captured([&] {
    std::thread loop([&] { watch_applications(false, context_); });
    auto ch = channel();
    ch->send(platform::WatchError{platform::WatchErrorKind::QueueOverflow, "", {}});
    ch->close();
    loop.join();
  });
  EXPECT_EQ(err,
            "Apps fswatch error: Error { kind: QueueOverflow, paths: [] }\n"
            "Applications watcher channel disconnected\n"
            "Applications watcher loop exited unexpectedly\n");
}

TEST_F(AppWatchLoop, DroppedEventsPostponeTheCheckAndAQuietWaitRunsIt) {
  // The batch clock stands still unless the test moves it, and counts its
  // readings: one when the loop starts, one per batch check, one per batch.
  std::atomic<int> minutes{0}, readings{0};
  context_.now = [&] {
    ++readings;
    return std::chrono::steady_clock::time_point{} + std::chrono::minutes(minutes.load());
  };
  const auto readings_reach = [&](int n) {
    for (int i = 0; i < 500 && readings < n; ++i) std::this_thread::sleep_for(10ms);
    return readings >= n;
  };
  context_.waits.batch_interval = 1h;  // no wait for an event ends on its own
  const auto first = bundle("First.app", "com.example.first");
  const auto second = bundle("Second.app", "com.example.second");
  captured([&] {
    std::thread loop([&] { watch_applications(false, context_); });
    auto ch = channel();
    ch->send(FileEvent{FileEventKind::Create, {first}});
    EXPECT_TRUE(readings_reach(2));  // First checked: not due yet
    minutes = 120;
    // Dropped events check nothing, so no batch takes First alone...
    for (int i = 0; i < 5; ++i) ch->send(FileEvent{FileEventKind::Modify, {first / "Contents" / "Info.plist"}});
    // ...and the next kept event finds the batch due with both.
    ch->send(FileEvent{FileEventKind::Create, {second}});
    ch->close();
    loop.join();
  });
  EXPECT_EQ(readings, 4);
  EXPECT_EQ(docs_at(first.native()), 1u);
  EXPECT_EQ(docs_at(second.native()), 1u);

  // A wait that ends without a message runs the check too.
  readings = 0;
  minutes = 0;
  context_.waits.batch_interval = 50ms;
  log_ = std::make_shared<platform::FakeFileWatcher::Log>();
  context_.make_watcher = platform::FakeFileWatcher::factory(log_);
  const auto third = bundle("Third.app", "com.example.third");
  captured([&] {
    std::thread loop([&] { watch_applications(false, context_); });
    auto ch = channel();
    EXPECT_TRUE(readings_reach(1));
    minutes = 240;
    ch->send(FileEvent{FileEventKind::Create, {third}});
    for (int i = 0; i < 200 && docs_at(third.native()) == 0; ++i) std::this_thread::sleep_for(20ms);
    ch->close();
    loop.join();
  });
  EXPECT_EQ(docs_at(third.native()), 1u);
}

}  // namespace
}  // namespace items

/*
 * Exercises the inotify watcher on real folders in a temporary tree, and the channel and error
 * text on their own. The watcher tests share a rhythm: change the disk, receive until an expected
 * event turns up, then check the collected events or the number of watches. Events come from
 * another thread, so waiting for a known event is what orders a check after the change it
 * concerns. Where nothing should arrive, a short silence is the proof.
 */
#include "platform/file_watcher.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/inotify_watcher.h"
#include "platform/temp_tree_test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::TempTree;

// The events received until `done` holds for them or 5 s pass.
std::vector<FileEvent> events_until(WatchChannel& channel,
                                    const std::function<bool(const std::vector<FileEvent>&)>& done) {
  std::vector<FileEvent> events;
  // One deadline covers the whole loop, so a steady stream of unrelated events cannot stretch the
  // wait. On timeout the events so far are returned, and it is left to the caller's checks to
  // fail.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done(events)) {
    auto received = channel.receive(deadline);
    if (received.status != WatchChannel::Received::Status::Message) break;
    if (auto* event = std::get_if<FileEvent>(&*received.message)) events.push_back(*event);
  }
  return events;
}

bool has(const std::vector<FileEvent>& events, FileEventKind kind, const fs::path& path) {
  for (const auto& e : events) {
    if (e.kind == kind && e.paths == std::vector{path}) return true;
  }
  return false;
}

std::function<bool(const std::vector<FileEvent>&)> seen(FileEventKind kind, fs::path path) {
  return [kind, path](const std::vector<FileEvent>& events) { return has(events, kind, path); };
}

// Nothing arrives within a short quiet time.
bool quiet(WatchChannel& channel) {
  // A disconnected channel also delivers nothing, but does not pass here: only a timeout is quiet.
  return channel.receive(std::chrono::steady_clock::now() + 300ms).status == WatchChannel::Received::Status::TimedOut;
}

// Receives until nothing has come for a short while.
void drain(WatchChannel& channel) {
  // The deadline is renewed for each message, so this ends only after 150 ms of silence or a
  // disconnect.
  while (channel.receive(std::chrono::steady_clock::now() + 150ms).status == WatchChannel::Received::Status::Message) {
  }
}

// Members are built in this order and destroyed in reverse: the root folder needs the tree, and
// the watcher, last in, goes first, while its channel and folders still exist.
class InotifyWatch : public ::testing::Test {
 protected:
  TempTree tree_;
  fs::path root_ = tree_.dir("root");
  std::shared_ptr<WatchChannel> channel_ = std::make_shared<WatchChannel>();
  InotifyWatcher watcher_{channel_};
};

TEST_F(InotifyWatch, KindsOfFileChangesAndTheEventPath) {
  ASSERT_TRUE(watcher_.watch(root_));
  const fs::path file = root_ / "notes.txt";
  std::ofstream(file) << "a";
  // Waiting for the Modify and then looking for the Create also shows that the Create came no
  // later.
  EXPECT_TRUE(has(events_until(*channel_, seen(FileEventKind::Modify, file)), FileEventKind::Create, file));
  // Writing and closing can each yield a Modify; leftovers must go, or the next wait could end on
  // one of them instead of the permission change.
  drain(*channel_);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);  // attributes
  EXPECT_TRUE(has(events_until(*channel_, seen(FileEventKind::Modify, file)), FileEventKind::Modify, file));
  fs::rename(file, root_ / "renamed.txt");
  // A rename inside the root shows up as two events, and the old name's Remove has to be among
  // those received up to the new name's Create.
  auto moved = events_until(*channel_, seen(FileEventKind::Create, root_ / "renamed.txt"));
  EXPECT_TRUE(has(moved, FileEventKind::Remove, file));
  fs::remove(root_ / "renamed.txt");
  EXPECT_TRUE(has(events_until(*channel_, seen(FileEventKind::Remove, root_ / "renamed.txt")), FileEventKind::Remove,
                  root_ / "renamed.txt"));
}

TEST_F(InotifyWatch, FoldersBelowTheRootAndNewFoldersAreWatched) {
  tree_.file("root/old/deep/a.txt");
  ASSERT_TRUE(watcher_.watch(root_));
  std::ofstream(root_ / "old" / "deep" / "a.txt") << "changed";
  events_until(*channel_, seen(FileEventKind::Modify, root_ / "old" / "deep" / "a.txt"));

  // A tree made in one go: the entries made before the new folder's watch
  // took hold are found by its scan.
  fs::create_directories(root_ / "new" / "x" / "y");
  std::ofstream(root_ / "new" / "x" / "y" / "b.txt") << "b";
  auto made = events_until(*channel_, seen(FileEventKind::Create, root_ / "new" / "x" / "y" / "b.txt"));
  EXPECT_TRUE(has(made, FileEventKind::Create, root_ / "new"));
  // The first write may have been found by the scan alone; a Modify for a second one needs a
  // working watch on the new folder y.
  std::ofstream(root_ / "new" / "x" / "y" / "b.txt") << "again";
  EXPECT_TRUE(has(events_until(*channel_, seen(FileEventKind::Modify, root_ / "new" / "x" / "y" / "b.txt")),
                  FileEventKind::Modify, root_ / "new" / "x" / "y" / "b.txt"));
}

TEST_F(InotifyWatch, ATreeMovedInIsScannedAndOneMovedOutIsDropped) {
  tree_.file("outside/Tool.app/Contents/Info.plist", "<plist/>");
  ASSERT_TRUE(watcher_.watch(root_));
  const std::size_t watches = watcher_.watch_count();
  fs::rename(tree_ / "outside" / "Tool.app", root_ / "Tool.app");
  auto moved_in = events_until(*channel_, seen(FileEventKind::Create, root_ / "Tool.app/Contents/Info.plist"));
  EXPECT_TRUE(has(moved_in, FileEventKind::Create, root_ / "Tool.app"));
  // Two more: Tool.app and Contents. Info.plist is a file and gets no watch of its own.
  EXPECT_EQ(watcher_.watch_count(), watches + 2);

  std::ofstream(root_ / "Tool.app/Contents/Info.plist") << "<plist></plist>";
  events_until(*channel_, seen(FileEventKind::Modify, root_ / "Tool.app/Contents/Info.plist"));

  fs::rename(root_ / "Tool.app", tree_ / "outside" / "Tool.app");
  events_until(*channel_, seen(FileEventKind::Remove, root_ / "Tool.app"));
  // Read right after the Remove was received, so the subtree's watches must be gone by then.
  EXPECT_EQ(watcher_.watch_count(), watches);
  // The tree lives on elsewhere, unwatched.
  std::ofstream(tree_ / "outside/Tool.app/Contents/Info.plist") << "elsewhere";
  EXPECT_TRUE(quiet(*channel_));
}

// Folders whose names begin with a dropped folder's name ("Work 2",
// "Work-old", "Work.d") are its siblings, not its subtree: they keep
// their watches.
TEST_F(InotifyWatch, DroppingAFolderLeavesSiblingsThatShareItsNameAsPrefix) {
  for (const char* folder : {"root/Work/in/deep", "root/Work 2/a", "root/Work-old", "root/Work.d", "root/Worker"}) {
    fs::create_directories(tree_ / folder);
  }
  ASSERT_TRUE(watcher_.watch(root_));
  // The root, Work, in, deep, Work 2, a, Work-old, Work.d and Worker make nine.
  EXPECT_EQ(watcher_.watch_count(), 9u);
  fs::create_directories(tree_ / "outside");
  fs::rename(root_ / "Work", tree_ / "outside" / "Work");
  events_until(*channel_, seen(FileEventKind::Remove, root_ / "Work"));
  EXPECT_EQ(watcher_.watch_count(), 6u);  // Work, Work/in, Work/in/deep dropped
  std::ofstream(root_ / "Work 2" / "a" / "kept.txt") << "seen";
  EXPECT_TRUE(has(events_until(*channel_, seen(FileEventKind::Create, root_ / "Work 2" / "a" / "kept.txt")),
                  FileEventKind::Create, root_ / "Work 2" / "a" / "kept.txt"));
}

TEST_F(InotifyWatch, UnwatchAndRootsThatGoAway) {
  tree_.file("root/sub/a.txt");
  ASSERT_TRUE(watcher_.watch(root_));
  ASSERT_TRUE(watcher_.watch(root_));  // once is enough
  EXPECT_EQ(watcher_.watch_count(), 2u);
  watcher_.unwatch(root_);
  EXPECT_EQ(watcher_.watch_count(), 0u);
  std::ofstream(root_ / "sub" / "a.txt") << "unseen";
  EXPECT_TRUE(quiet(*channel_));

  ASSERT_TRUE(watcher_.watch(root_));
  fs::remove_all(root_);
  events_until(*channel_, seen(FileEventKind::Remove, root_));
  EXPECT_EQ(watcher_.watch_count(), 0u);
}

TEST(InotifySkip, SkippedFoldersAreUnwatchedAndEventsTellFoldersFromFiles) {
  TempTree tree;
  const fs::path root = tree.dir("root");
  tree.file("root/node_modules/a.js");
  tree.dir("root/src");
  auto channel = std::make_shared<WatchChannel>();
  InotifyWatcher watcher(channel, [](const fs::path& folder) { return folder.filename() == "node_modules"; });
  ASSERT_TRUE(watcher.watch(root));
  EXPECT_EQ(watcher.watch_count(), 2u);  // root and src
  std::ofstream(root / "node_modules" / "a.js") << "unseen";
  EXPECT_TRUE(quiet(*channel));

  // A new tree: its folders are reported as folders, the skipped one gets
  // no watch.
  fs::create_directories(root / "lib" / "node_modules");
  std::ofstream(root / "src" / "f.txt") << "f";
  // The file was written after lib was made, so the events up to its Create should also hold
  // lib's.
  auto made = events_until(*channel, seen(FileEventKind::Create, root / "src" / "f.txt"));
  // No value means that no Create came for the path, which keeps a missing event apart from one
  // that says file.
  const auto kind_of = [&](const fs::path& path) -> std::optional<bool> {
    for (const auto& e : made) {
      if (e.kind == FileEventKind::Create && e.paths == std::vector{path}) return e.is_dir;
    }
    return std::nullopt;
  };
  EXPECT_EQ(kind_of(root / "lib"), true);
  EXPECT_EQ(kind_of(root / "src" / "f.txt"), false);
  events_until(*channel, seen(FileEventKind::Create, root / "lib" / "node_modules"));
  drain(*channel);
  // The root, src and lib; node_modules inside lib adds none.
  EXPECT_EQ(watcher.watch_count(), 3u);
  std::ofstream(root / "lib" / "node_modules" / "b.js") << "unseen";
  EXPECT_TRUE(quiet(*channel));
  fs::remove_all(root / "lib");
  auto removed = events_until(*channel, seen(FileEventKind::Remove, root / "lib"));
  ASSERT_FALSE(removed.empty());
  // Collecting stops at the awaited event, so the last one is lib's Remove. The folder is gone
  // from disk by now, yet the event still has to call it a folder.
  EXPECT_TRUE(removed.back().is_dir);
}

TEST(FileWatchErrors, RefusedRootsOverflowAndTheirRecordForm) {
  auto channel = std::make_shared<WatchChannel>();
  InotifyWatcher watcher(channel);
  auto missing = watcher.watch("/no/such/folder");
  ASSERT_FALSE(missing);
  EXPECT_EQ(debug_text(missing.error()), R"(Error { kind: PathNotFound, paths: ["/no/such/folder"] })");

  // Events the kernel dropped are a watch error without paths.
  watcher.handle(-1, IN_Q_OVERFLOW, "");
  auto received = channel->receive(std::chrono::steady_clock::now() + 1s);
  ASSERT_EQ(received.status, WatchChannel::Received::Status::Message);
  ASSERT_TRUE(std::holds_alternative<WatchError>(*received.message));
  EXPECT_EQ(debug_text(std::get<WatchError>(*received.message)), "Error { kind: QueueOverflow, paths: [] }");

  EXPECT_EQ(debug_text({WatchErrorKind::Io, "Permission denied", {"/a\"b", "/c"}}),
            R"(Error { kind: Io("Permission denied"), paths: ["/a\"b", "/c"] })");
}

TEST(FileWatchChannel, DrainsBeforeDisconnectingAndTimesOut) {
  WatchChannel channel;
  EXPECT_EQ(channel.receive(std::chrono::steady_clock::now() + 10ms).status, WatchChannel::Received::Status::TimedOut);
  channel.send(FileEvent{FileEventKind::Create, {"/a"}});
  channel.close();
  channel.send(FileEvent{FileEventKind::Create, {"/late"}});  // dropped
  // No deadline is needed: the queued message, and after it the closed flag, each end the wait at
  // once.
  auto first = channel.receive(std::nullopt);
  ASSERT_EQ(first.status, WatchChannel::Received::Status::Message);
  EXPECT_EQ(std::get<FileEvent>(*first.message).paths, std::vector<fs::path>{"/a"});
  EXPECT_EQ(channel.receive(std::nullopt).status, WatchChannel::Received::Status::Disconnected);
}

TEST(FileWatchChannel, DroppingTheWatcherDisconnects) {
  auto channel = std::make_shared<WatchChannel>();
  // The watcher is destroyed as soon as it is made; the bounded wait turns a channel left open
  // into a failed check, not a hang.
  inotify_file_watcher(channel).reset();
  EXPECT_EQ(channel->receive(std::chrono::steady_clock::now() + 1s).status,
            WatchChannel::Received::Status::Disconnected);
}

}  // namespace
}  // namespace platform

/*
 * Checks the watcher at three depths. The filter tests call the pure path rules directly, with
 * made-up paths or a temporary folder. The WatcherLoop tests run the real loop on its own thread
 * with a fake watcher, a clock the test moves and a reconciler that just records batch sizes, so
 * what flushes and when can be counted. The WatcherOnDisk tests join the kernel's events to a real
 * item index and poll until the documents appear or vanish. In both fixtures the loop ends by
 * closing its channel and joining its thread, which must happen before the state it uses goes
 * away.
 */
#include "files/file_watcher_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <numeric>
#include <sstream>
#include <thread>

#include "files/file_index_test_support.h"
#include "platform/fake_file_watcher.h"
#include "platform/log.h"
#include "platform/temp_tree_test_support.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::FileEvent;
using platform::FileEventKind;

// Shared by all tests of this program through kSwitches and read by the loop's thread, hence
// atomic. Both begin off, so paths in the cloud trees are dropped until a test turns a switch on.
std::atomic<bool> icloud_on{false};
std::atomic<bool> cloud_on{false};
const CloudSwitches kSwitches{&icloud_on, &cloud_on};

TEST(WatcherFilters, OrderedPathRules) {
  // The icloud field is the switch's value during the check, not a property of the path: the same
  // Mobile Documents path stands in the table twice, kept with true and dropped with false.
  struct Case {
    const char* path;
    bool icloud;
    bool dropped;
  };
  // Near misses matter as much as hits. "/web/distant/" is kept because "dist" must have a slash
  // on both sides. "/Users/u/tmp" is dropped because its last component equals "tmp", while
  // "/Users/u/tmp/a.txt" has the name "a.txt" and passes. For ".env" the only dot is the first
  // character, so the stem is the whole name and begins with a dot.
  const Case cases[] = {
      {"/Users/u/notes/plan.txt", false, false},
      {"/Users/u/Library/Mobile Documents/com~apple~CloudDocs/a.txt", true, false},
      {"/Users/u/Library/Mobile Documents/com~apple~CloudDocs/a.txt", false, true},
      {"/Users/u/Library/CloudStorage/Drive/a.txt", false, true},  // its switch is off
      {"/Users/u/project/node_modules/a.js", true, true},
      {"/Users/u/p/target/debug/x", true, true},
      {"/Users/u/web/dist/app.js", true, true},
      {"/Users/u/web/public/assets/a.css", true, true},
      {"/Users/u/web/distant/app.js", true, false},
      {"/Users/u/web/main.min.js", true, true},
      {"/Users/u/web/app.js.map", true, true},
      {"/Users/u/web/chunk-1a2b3c4d5e6f7.js", true, true},
      {"/Users/u/Downloads/file.crdownload", true, true},
      {"/Users/u/.config/x", true, true},
      {"/Users/u/notes/.env", true, true},
      {"/Users/u/x/.DS_Store", true, true},
      {"/Users/u/db.sqlite-journal", true, true},
      {"/Users/u/Tool.app/Contents/Info.plist", true, true},
      {"/Users/u/Pictures/P.photoslibrary/x", true, true},
      {"/Users/u/tmp", true, true},
      {"/Users/u/tmp/a.txt", true, false},
  };
  for (const auto& c : cases) {
    // The filter loads the switch at each call, so it has to be stored before the check of its own
    // row.
    icloud_on = c.icloud;
    EXPECT_EQ(watcher_drops_path(c.path, kSwitches), c.dropped) << c.path << " icloud " << c.icloud;
  }
  // The switch outlives this test; it goes back to off so that tests run later in the same process
  // find the starting state.
  icloud_on = false;
  EXPECT_TRUE(in_home_library("/Users/u/Library/Preferences/x.plist", "/Users/u"));
  EXPECT_FALSE(in_home_library("/Users/u/Library/CloudStorage/a", "/Users/u"));
}

TEST(WatcherFilters, VolumeRoots) {
  platform::testing_support::TempTree tree;
  const fs::path volumes = tree.dir("Volumes");
  for (const char* name :
       {"USB", "Macintosh HD", "Backup of X", ".timemachine", "com.apple.TimeMachine.localsnapshots", "VM", "Data"}) {
    // The folders really exist, so a refused name is refused by the name rules and not because the
    // directory test failed.
    tree.dir(std::string("Volumes/") + name);
  }
  // Two refusals for different reasons: "USB/a.txt" has two components below the volumes folder
  // where exactly one is allowed, and "file.txt" has one but is no folder.
  tree.file("Volumes/USB/a.txt");
  tree.file("Volumes/file.txt");
  struct Case {
    const char* name;
    bool removed_folder;
    bool drive;
  };
  // "Gone" is never created. With removed_folder set the disk is not asked, since a drive taken
  // away can no longer be found there; without it the directory test fails and the path is no
  // drive.
  for (const auto& c :
       {Case{"USB", false, true}, Case{"Gone", true, true}, Case{"Gone", false, false},
        Case{"Macintosh HD", false, false}, Case{"Backup of X", false, false}, Case{".timemachine", false, false},
        Case{"com.apple.TimeMachine.localsnapshots", false, false}, Case{"VM", false, false},
        Case{"Data", false, false}, Case{"USB/a.txt", false, false}, Case{"file.txt", false, false}}) {
    EXPECT_EQ(volume_root_of(volumes / c.name, c.removed_folder, volumes).has_value(), c.drive) << c.name;
  }
  // Even a removed folder is no drive outside the volumes folder: the containment test comes
  // before everything else.
  EXPECT_FALSE(volume_root_of(tree / "elsewhere" / "USB", true, volumes));
}

TEST(WatcherFilters, FoldersLeftUnwatched) {
  const auto skip = watcher_skips("/home/u");
  // "/home/u/web/dist" has no slash after "dist"; it matches because the skip test appends one
  // before looking for build output folders.
  for (const char* folder : {"/home/u/Library/Caches", "/home/u/.cache", "/home/u/p/node_modules", "/home/u/p/target",
                             "/home/u/web/dist", "/home/u/Tool.app", "/home/u/Pictures/P.photoslibrary"}) {
    EXPECT_TRUE(skip(folder)) << folder;
  }
  // Library itself must stay watched, as the two cloud trees lie below it. It escapes because the
  // rule looks for "/home/u/Library/" with the closing slash.
  for (const char* folder : {"/home/u/Library", "/home/u/Library/CloudStorage", "/home/u/Library/Mobile Documents/x",
                             "/home/u/notes", "/home/u/distant"}) {
    EXPECT_FALSE(skip(folder)) << folder;
  }
}

// The loop driven by a fake watcher: the test sends the events, moves the
// clock and records the batches.
class WatcherLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    context.make_watcher = platform::FakeFileWatcher::factory(log);
    context.home_dir = [this]() -> sorvane::Result<fs::path> { return home; };
    context.volumes_dir = [this]() -> sorvane::Result<fs::path> { return volumes; };
    context.switches = kSwitches;
    // Interval tests in the loop see this clock, which stands still until flush_until moves it.
    // The wait for the next event uses the real clock, so the loop still wakes about every 50 ms
    // and notices a move.
    context.now = [this] { return std::chrono::steady_clock::time_point(clock.load()); };
    context.flush_interval = 50ms;
    context.drive_delay = 0ms;
    context.index_drive = [this](const std::string& drive) -> sorvane::Result<void> {
      record("index " + drive);
      return sorvane::ok();
    };
    context.purge_drive = [this](const std::string& drive) -> std::optional<std::string> {
      record("purge " + drive);
      // A returned text means failure, so each purge here also exercises the HDD_PURGE_ERR line.
      return "busy";
    };
    context.reconcile = [this](const PendingFsChanges& pending) {
      // The answer is read before the batch is recorded. A test that sees the batch and then
      // changes `accept` can therefore no longer alter the answer to that batch.
      const bool taken = accept.load();
      std::lock_guard lock(mutex);
      // Refused batches are recorded too: the list counts attempts, not successes.
      batches.push_back(pending.paths.size());
      return taken;
    };
    context.err = &err;
  }

  void start() {
    // The loop makes its watcher before it asks for the home folder, so a channel in the log shows
    // that the thread is running, not that the watches are set or the first flush instant taken.
    thread = std::thread([this] { file_watcher_thread(context); });
    while (!channel()) std::this_thread::sleep_for(1ms);
  }
  // Closes the channel and waits for the loop to end.
  void stop() {
    // A closed channel makes the loop return, which lets the join finish. Each start needs its
    // stop: destroying a thread that is still joinable ends the program, and `err` is written
    // without a lock, so it may be read once the join is done.
    channel()->close();
    thread.join();
  }
  std::shared_ptr<platform::WatchChannel> channel() {
    std::lock_guard lock(log->mutex);
    return log->channel;
  }
  void send(FileEventKind kind, const fs::path& path, bool is_dir = false) {
    // A drive's coming or going is acted on just when is_dir is true, so tests of drives must pass
    // it.
    channel()->send(FileEvent{kind, {path}, is_dir});
  }
  void record(std::string line) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(line));
  }
  std::vector<std::size_t> batches_now() {
    std::lock_guard lock(mutex);
    return batches;
  }
  // Moves the clock on by the interval until `count` batches have been
  // reconciled (the loop may take its start instant after a first move).
  std::vector<std::size_t> flush_until(std::size_t count) {
    // If the loop took its start instant at 0, one move to 50 ms makes the set due. If it took it
    // after that move, 50 - 50 is 0 and the second move, to 100 ms, does it. The 50 rounds bound
    // the wait to about 5 s; after that the caller gets what there is and its expectation fails.
    for (int i = 0; i < 50; ++i) {
      {
        // The look and the move are one step under the lock the reconciler
        // records under: a batch recorded between them would have the loop
        // start its next interval before the move, and flush the next path
        // alone at once.
        std::lock_guard lock(mutex);
        if (batches.size() >= count) break;
        // A separate load and store is enough, because this is the one place that changes the
        // clock.
        clock = clock.load() + 50ms;
      }
      // Twice the loop's 50 ms receive timeout, so an idle loop normally wakes and sees the new
      // time before the clock is moved again.
      const auto deadline = std::chrono::steady_clock::now() + 100ms;
      while (batches_now().size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
      }
    }
    return batches_now();
  }
  // Waits until `count` batches have been reconciled (or 5 s pass).
  std::vector<std::size_t> wait_batches(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (batches_now().size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    return batches_now();
  }

  // Must stay above `home` and `volumes`: members are initialised in the order of declaration, and
  // those two create their folders in this tree.
  platform::testing_support::TempTree tree;
  fs::path home = tree.dir("home");
  fs::path volumes = tree.dir("Volumes");
  std::shared_ptr<platform::FakeFileWatcher::Log> log = std::make_shared<platform::FakeFileWatcher::Log>();
  FileWatcherContext context;
  std::atomic<std::chrono::steady_clock::duration> clock{std::chrono::steady_clock::duration::zero()};
  std::atomic<bool> accept{true};
  std::mutex mutex;
  std::vector<std::size_t> batches;
  std::vector<std::string> calls;
  std::ostringstream err;
  std::thread thread;
};

TEST_F(WatcherLoop, BatchesFlushAtTheIntervalOrAtFiveHundredPaths) {
  start();
  // Two saves of one file before the interval: one entry.
  send(FileEventKind::Modify, home / "a.txt");
  // The pending set is keyed by the path's text, so the second save replaces the first entry.
  send(FileEventKind::Modify, home / "a.txt");
  send(FileEventKind::Create, home / ".hidden");  // dropped
  // Long enough for the loop to wake with a path pending and find the interval not yet over.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(batches_now().empty());  // the injected clock has not moved
  EXPECT_EQ(flush_until(1), std::vector<std::size_t>{1});

  // A burst of 600 paths: the first flush as the 500th comes in.
  for (int i = 0; i < 600; ++i) send(FileEventKind::Create, home / ("f" + std::to_string(i) + ".txt"));
  // The clock stands still, so the interval cannot have caused this flush: it came from the size
  // limit, which flush_at leaves at 500. Of the 600 paths 100 remain.
  EXPECT_EQ(wait_batches(2), (std::vector<std::size_t>{1, 500}));
  // The rest waits for the interval (the loop may still be taking it in, and
  // start the interval after a move of the clock, so it may come in several
  // batches, more than one of them between two looks).
  std::size_t rest = 0;
  for (int round = 0; rest < 100 && round < 10; ++round) {
    const auto now = flush_until(batches_now().size() + 1);
    // Skips the two batches already checked and sums the others: {1, 500, 60, 40} gives 100.
    rest = std::accumulate(now.begin() + 2, now.end(), std::size_t{0});
  }
  EXPECT_EQ(rest, 100u);
  stop();
  EXPECT_EQ(err.str(), "File watcher channel disconnected\nFile watcher loop exited unexpectedly\n");
}

TEST_F(WatcherLoop, ABatchTheIndexCouldNotTakeIsTriedAgainWithTheNewPaths) {
  accept = false;
  start();
  send(FileEventKind::Create, home / "a.txt");
  EXPECT_EQ(flush_until(1), std::vector<std::size_t>{1});
  accept = true;
  send(FileEventKind::Create, home / "b.txt");
  // The refused batch left a.txt in the set, so the second one holds a.txt and b.txt. A loop that
  // cleared the set after a refusal would give 1 here.
  EXPECT_EQ(flush_until(2), (std::vector<std::size_t>{1, 2}));
  stop();
}

TEST_F(WatcherLoop, DrivesComeAndGoErrorsAreReported) {
  start();
  // For a create event the path must be a folder on disk, or it would not count as a drive and
  // would go into the pending set.
  fs::create_directory(volumes / "USB");
  send(FileEventKind::Create, volumes / "USB", true);
  // The folder is still there; the event's kind and its is_dir decide, not the disk.
  send(FileEventKind::Remove, volumes / "USB", true);
  send(FileEventKind::Create, volumes / "USB" / "a.txt");  // an ordinary path
  channel()->send(platform::WatchError{platform::WatchErrorKind::QueueOverflow, "", {}});
  // Just a.txt was pending: the two drive events and the error add nothing to the set, and the
  // loop goes on after the error.
  EXPECT_EQ(flush_until(1), std::vector<std::size_t>{1});
  stop();
  const std::string usb = (volumes / "USB").string();
  EXPECT_EQ(calls, (std::vector<std::string>{"index " + usb, "purge " + usb}));
  EXPECT_EQ(err.str(), "External HDD connected: " + usb + "\nExternal HDD disconnected: " + usb +
                           "\nHDD_PURGE_ERR for " + usb +
                           ": busy\nfswatch error: Error { kind: QueueOverflow, paths: [] }\n"
                           "File watcher channel disconnected\nFile watcher loop exited unexpectedly\n");
  // The home folder comes first, since a failure there ends the watcher while a failure on the
  // volumes folder does not.
  EXPECT_EQ(log->watched, (std::vector<fs::path>{home, volumes}));
}

TEST_F(WatcherLoop, SetUpFailures) {
  // One run of the loop from its start, with what it printed.
  auto run = [this] {
    {
      // Without the reset, start would return at once on the previous run's channel, stop would
      // close that old one, and the join would wait for a loop whose own channel stays open.
      std::lock_guard lock(log->mutex);
      log->channel.reset();
    }
    err.str("");
    start();
    stop();
    return err.str();
  };
  // A missing drives folder is the usual case: told at debug only; any other
  // refusal is a warning.
  log->refusals[volumes] = platform::WatchError{platform::WatchErrorKind::PathNotFound, "", {volumes}};
  EXPECT_EQ(run().find("External drives"), std::string::npos);
  {
    platform::ScopedLogLevel debug(platform::LogLevel::Debug);
    // The first 40 characters reach just past "Error {", so the check does not depend on how the
    // error's fields are printed.
    EXPECT_EQ(run().substr(0, 40), "Failed to watch External drives: Error {");
  }
  log->refusals[volumes] = platform::WatchError{platform::WatchErrorKind::WatchLimit, "", {volumes}};
  EXPECT_EQ(run().substr(0, 40), "Failed to watch External drives: Error {");

  log->refusals[home] = platform::WatchError{platform::WatchErrorKind::PathNotFound, "", {home}};
  err.str("");
  // Called on the test's own thread, as a refused home folder returns before the loop begins. The
  // refusal for the volumes folder is still set, and its line is missing from the output because
  // that watch is never tried.
  file_watcher_thread(context);
  EXPECT_EQ(err.str(), "Error watching HOME path: Error { kind: PathNotFound, paths: [\"" + home.string() + "\"] }\n");

  context.home_dir = []() -> sorvane::Result<fs::path> { return sorvane::err("no HOME"); };
  err.str("");
  file_watcher_thread(context);
  EXPECT_EQ(err.str(), "Could not determine home directory for file watcher\n");
}

// The whole path on a temporary home folder: the kernel's events, the
// filters, the pending set and the reconciler over a real item index.
class WatcherOnDisk : public test_support::FileIndexTest {
 protected:
  void SetUp() override {
    // The base comes first, because the reconciler's context below is built from what it provides.
    FileIndexTest::SetUp();
    volumes = tree.dir("Volumes");
    reconcile = std::make_unique<ReconcileContext>(ReconcileContext{cells, main_db, caches, doc_context()});
    reconcile->ignore_file = [this]() -> sorvane::Result<fs::path> { return data / "vantrel_ignore.txt"; };
    reconcile->crawl_root = home;
    reconcile->now_ms = [] { return std::uint64_t{1'000'000}; };
    reconcile->out = &quiet;
    reconcile->err = &quiet;
    // Wraps the program's own factory and skip rules to keep a hold on the channel, which TearDown
    // needs to end the loop. The lock is there because the watcher thread runs this.
    context.make_watcher = [this](std::shared_ptr<platform::WatchChannel> ch) {
      {
        std::lock_guard lock(mutex);
        channel = ch;
      }
      return platform::inotify_file_watchers(watcher_skips(home))(ch);
    };
    context.home_dir = [this]() -> sorvane::Result<fs::path> { return home; };
    context.volumes_dir = [this]() -> sorvane::Result<fs::path> { return volumes; };
    context.switches = kSwitches;
    context.flush_interval = 100ms;
    context.drive_delay = 10ms;
    context.index_drive = [this](const std::string& drive) -> sorvane::Result<void> {
      record("index " + drive);
      return sorvane::ok();
    };
    context.purge_drive = [this](const std::string& drive) -> std::optional<std::string> {
      record("purge " + drive);
      return std::nullopt;
    };
    context.reconcile = [this](const PendingFsChanges& pending) {
      return reconcile_fs_events(pending.paths, *reconcile);
    };
    context.err = &err;
    // Started last: the thread reads the context without a lock, so it must not be changed from
    // here on.
    thread = std::thread([this] { file_watcher_thread(context); });
    // The watches are in place once a file written to the home folder is
    // indexed.
    ASSERT_TRUE(eventually([&] {
      // Written anew at each poll, since a write made before the watch is in place raises no
      // event.
      std::ofstream(home / "ready.txt") << "r";
      return docs_of(home / "ready.txt") == 1;
    }));
  }
  void TearDown() override {
    {
      std::lock_guard lock(mutex);
      // The channel is null if the thread has not yet made its watcher. GoogleTest runs TearDown
      // even after a failed assertion in SetUp.
      if (channel) channel->close();
    }
    // The join comes before the base's TearDown because the loop's thread may still be reconciling
    // into the index.
    if (thread.joinable()) thread.join();
    FileIndexTest::TearDown();
  }
  void record(std::string line) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(line));
  }
  std::vector<std::string> calls_now() {
    std::lock_guard lock(mutex);
    return calls;
  }
  // Polls for up to 30 s: a round (the kernel's event, the reconcile, the
  // index's commit) takes seconds under ThreadSanitizer on a busy machine.
  static bool eventually(const std::function<bool()>& holds) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!holds()) {
      // The condition is tested before the deadline, so it is tried at least once and a last
      // success still counts.
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  std::size_t docs_of(const fs::path& path) { return hits(fields().path, path.string()); }

  fs::path volumes;
  mdb::ConnectionCell main_db;
  ReconcileCaches caches;
  std::unique_ptr<ReconcileContext> reconcile;
  FileWatcherContext context;
  std::mutex mutex;
  std::shared_ptr<platform::WatchChannel> channel;
  std::vector<std::string> calls;
  std::ostringstream err, quiet;
  std::thread thread;
};

TEST_F(WatcherOnDisk, FilesAndFolderTreesReachTheIndex) {
  const auto a = home / "a.txt";
  std::ofstream(a) << "first";
  fs::create_directories(home / "proj" / "src");
  // An inotify watch covers one folder, not its subfolders, so this file may be written before
  // `src` has a watch. It must reach the index all the same.
  std::ofstream(home / "proj" / "src" / "main.c") << "int main;";
  std::ofstream(home / ".secret.txt") << "hidden";
  fs::create_directories(home / "web" / "node_modules" / "x");
  std::ofstream(home / "web" / "node_modules" / "x" / "i.js") << "js";
  EXPECT_TRUE(eventually([&] { return docs_of(a) == 1 && docs_of(home / "proj" / "src" / "main.c") == 1; }));

  // A rename and a deleted tree.
  fs::rename(a, home / "b.txt");
  fs::remove_all(home / "proj");
  // All four conditions must hold in the same look, as the rename and the deletions may arrive in
  // different batches.
  EXPECT_TRUE(eventually([&] {
    return docs_of(a) == 0 && docs_of(home / "b.txt") == 1 && docs_of(home / "proj") == 0 &&
           docs_of(home / "proj" / "src" / "main.c") == 0;
  }));
  // Checked last: these files were written before two rounds of changes that did reach the index,
  // so they had their chance to appear.
  EXPECT_EQ(docs_of(home / ".secret.txt"), 0u);
  EXPECT_EQ(docs_of(home / "web" / "node_modules" / "x" / "i.js"), 0u);
}

TEST_F(WatcherOnDisk, DrivesAttachedAndTakenAway) {
  const std::string usb = (volumes / "USB").string();
  fs::create_directory(usb);
  // The removal must wait for this call. Were the folder gone before the create event is handled,
  // the directory test would fail and the drive would never be indexed.
  EXPECT_TRUE(eventually([&] { return calls_now().size() == 1; }));
  fs::remove(usb);
  EXPECT_TRUE(eventually([&] { return calls_now().size() == 2; }));
  EXPECT_EQ(calls_now(), (std::vector<std::string>{"index " + usb, "purge " + usb}));
}

}  // namespace
}  // namespace files

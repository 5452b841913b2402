/*
 * Runs the work that follows the launcher page's mount with fake steps that log their names, then
 * compares the whole log, so both the choice of steps and their order are pinned.
 * RecordedPostMount supplies the steps, the settings and the folder presence. Most tests call the
 * run functions directly on the test's thread, while two go through install_post_mount and poll
 * the log until the last step appears. The cloud-indexing flags, the toast flag and the queue of
 * pending notices are shared by the whole process, so tests reset the ones they touch. The folder
 * probe and the toast window are tested on their own at the end.
 */
#include "app/post_mount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/lifecycle_events.h"
#include "application_settings/application_settings.h"
#include "commands/test_request.h"
#include "commands/test_services.h"
#include "platform/shell/fake_shell.h"
#include "platform/temp_tree_test_support.h"
#include "runtime/cells.h"
#include "runtime/notices.h"
#include "runtime/test_shell.h"
#include "window/window.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using Presence = FolderPresence;

const fs::path kHome = "/home/u";
const std::string kICloud = "/home/u/Library/Mobile Documents";
const std::string kCloudStorage = "/home/u/Library/CloudStorage";

// Steps that write what they do into `log`; the folders' presence comes from
// `presence` (absent when not named).
class RecordedPostMount {
 public:
  // The steps capture `this` and hold the addresses of `settings` and `err`, so the object has to
  // stay where it was built. The mutex member already rules out copying and moving it.
  explicit RecordedPostMount(
      application_settings::ApplicationSettings record = application_settings::default_app_settings()) {
    settings.set(std::move(record));
    steps.build_toast_window = [this] { note("toast"); };
    steps.home_folder = [] { return std::optional<fs::path>(kHome); };
    steps.probe = [this](const fs::path& folder) {
      // Looked up when the probe is called, so a test may replace `presence` after construction
      // and before the run.
      auto found = presence.find(folder.string());
      return found == presence.end() ? Presence::Absent : found->second;
    };
    steps.settings = &settings;
    steps.full_disk_access = [this] {
      note("permissions");
      // This is the recorder's own bool, read at the time of the call. A test can therefore change
      // it after construction.
      return full_disk_access;
    };
    steps.index_home_folder = [this] { note("home crawl"); };
    steps.start_file_watcher = [this] { note("file watcher"); };
    steps.index_folder_tree = [this](const std::string& tree) { note("tree " + tree); };
    steps.load_hidden_items = [this] { note("hidden items"); };
    steps.realm_startup = [this] { note("realms"); };
    steps.content_extraction = [this] { note("content extraction"); };
    steps.extract_crawled_content = [this] { note("crawled content"); };
    steps.release_main_thread_memory = [this] { note("main thread memory"); };
    steps.err = &err;
  }
  // Locked because the tests that use install_post_mount have steps logging on another thread
  // while the test polls logged().
  void note(std::string what) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(what));
  }
  // Hands out a copy made under the lock, so the caller can search and compare it while further
  // steps are still being noted.
  std::vector<std::string> logged() {
    std::lock_guard lock(mutex);
    return log;
  }

  application_settings::SettingsCell settings;
  std::map<std::string, Presence> presence = {{kICloud, Presence::Present}, {kCloudStorage, Presence::Present}};
  bool full_disk_access = true;
  std::ostringstream err;
  // Declared after `settings` and `err`, whose addresses it holds, so both are still alive when it
  // is destroyed.
  PostMountSteps steps;
  std::mutex mutex;
  std::vector<std::string> log;
};

// The flags the post-mount thread sets, cleared before and after each test.
class PostMountTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_flags(); }
  void TearDown() override { clear_flags(); }
  // Static and separate from the fixture's hooks because tests that loop over cases also call it
  // between them. Otherwise a flag set by one case would still be true in the next and hide a
  // missing store.
  static void clear_flags() {
    application_settings::ICLOUD_INDEXING = false;
    application_settings::CLOUD_STORAGE_INDEXING = false;
  }
};

// Polls `done` for up to 10 s.
bool wait_for(const std::function<bool()>& done) {
  // The steady clock keeps the limit at ten seconds even if the system time is changed meanwhile.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is tried before the clock, so one that already holds returns at once. A timeout
  // is reported as false, and the callers turn it into a failure that prints the log.
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Starts from the default record, so fields other than these four keep their defaults.
application_settings::ApplicationSettings settings_with(std::string fs_mode, bool onboarded, bool icloud, bool cloud) {
  auto record = application_settings::default_app_settings();
  record.fsMode = std::move(fs_mode);
  record.onboardingComplete = onboarded;
  record.icloudDriveIndexed = icloud;
  record.cloudStorageIndexed = cloud;
  return record;
}

TEST_F(PostMountTest, FilesAreIndexedOnlyWhenWantedAfterTheFirstRunWithFullDiskAccess) {
  // The order matters, since the logs are compared as whole lists: home folder, watcher, iCloud
  // Drive, then cloud storage.
  const std::vector<std::string> crawls = {"home crawl", "file watcher", "tree " + kICloud, "tree " + kCloudStorage};
  struct Case {
    const char* name;
    std::string fs_mode;
    bool onboarded;
    bool full_disk_access;
    bool crawled;
  };
  // One case has every condition met and each of the others takes away exactly one. A failure
  // therefore points to the condition that was not honoured.
  for (const auto& c : std::vector<Case>{{"all on", "all", true, true, true},
                                         {"file search off", "none", true, true, false},
                                         {"first run not complete", "all", false, true, false},
                                         {"no full disk access", "all", true, false, false}}) {
    SCOPED_TRACE(c.name);
    RecordedPostMount run(settings_with(c.fs_mode, c.onboarded, true, true));
    run.full_disk_access = c.full_disk_access;
    run_post_mount(run.steps);
    // The permissions are asked about in every case, even with file search off. Without a crawl
    // the expected log is toast, permissions, hidden items, realms, content extraction, main
    // thread memory.
    std::vector<std::string> expected = {"toast", "permissions"};
    // The crawl belongs between the permissions check and the hidden items, so it is inserted
    // before the closing steps are appended.
    if (c.crawled) expected.insert(expected.end(), crawls.begin(), crawls.end());
    expected.insert(expected.end(), {"hidden items", "realms", "content extraction", "main thread memory"});
    EXPECT_EQ(run.logged(), expected);
    EXPECT_EQ(run.err.str(), "");
    // The cloud flags follow the settings whether or not files are crawled.
    EXPECT_TRUE(application_settings::ICLOUD_INDEXING && application_settings::CLOUD_STORAGE_INDEXING);
    clear_flags();
  }
}

TEST_F(PostMountTest, CloudFoldersAreCrawledWhenPresentAndOnAndAnUndecidableProbeSaysSo) {
  // The same line is expected whichever of the two folders cannot be decided. A folder that is
  // plainly absent is skipped without a message.
  const std::string no_folder = "No iCloud folder found. Skipping indexing.\n";
  struct Case {
    const char* name;
    Presence icloud, cloud_storage;
    bool icloud_on, cloud_storage_on;
    std::vector<std::string> trees;
    std::string err;
  };
  for (const auto& c : std::vector<Case>{
           {"both present and on", Presence::Present, Presence::Present, true, true, {kICloud, kCloudStorage}, ""},
           {"iCloud Drive off", Presence::Present, Presence::Present, false, true, {kCloudStorage}, ""},
           {"cloud storage off", Presence::Present, Presence::Present, true, false, {kICloud}, ""},
           {"plainly absent", Presence::Absent, Presence::Absent, true, true, {}, ""},
           {"iCloud Drive undecidable", Presence::Unknown, Presence::Present, true, true, {kCloudStorage}, no_folder},
           {"cloud storage undecidable", Presence::Present, Presence::Unknown, true, true, {kICloud}, no_folder},
       }) {
    SCOPED_TRACE(c.name);
    RecordedPostMount run(settings_with("all", true, c.icloud_on, c.cloud_storage_on));
    // Replaces the recorder's default, in which both folders are present.
    run.presence = {{kICloud, c.icloud}, {kCloudStorage, c.cloud_storage}};
    run_post_mount(run.steps);
    std::vector<std::string> trees;
    for (const auto& line : run.logged()) {
      // Keeps only entries that begin with "tree " and cuts off those five characters, so "tree
      // /home/u/Library/CloudStorage" becomes the bare path.
      if (line.rfind("tree ", 0) == 0) trees.push_back(line.substr(5));
    }
    EXPECT_EQ(trees, c.trees);
    EXPECT_EQ(run.err.str(), c.err);
    // A setting that is off leaves its flag as it was.
    EXPECT_EQ(application_settings::ICLOUD_INDEXING.load(), c.icloud_on);
    // Presence plays no part in the flags: in the "plainly absent" case nothing is crawled, yet
    // both are expected to be true.
    EXPECT_EQ(application_settings::CLOUD_STORAGE_INDEXING.load(), c.cloud_storage_on);
    clear_flags();
  }
}

// The first run's launcher page mounts before the first run is completed;
// its completion later in the session starts the file index then, and the
// index is started once whichever comes first.
TEST_F(PostMountTest, TheFirstRunsCompletionStartsTheFileIndexOnceWhicheverComesFirst) {
  // The mount's log when it may not crawl: the permissions are still checked, and the steps
  // unrelated to files still run.
  const std::vector<std::string> mount_without_crawl = {"toast",  "permissions",        "hidden items",
                                                        "realms", "content extraction", "main thread memory"};
  const std::vector<std::string> crawl = {"home crawl", "file watcher", "tree " + kICloud, "tree " + kCloudStorage};
  // Takes the first list by value, so appending to it leaves the shared lists unchanged for the
  // other cases.
  const auto joined = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::string fs_mode;
    bool onboarded_at_mount;
    bool completion_first;
    std::vector<std::string> expected;
  };
  // The crawl appears at most once per case, while other steps may repeat. Completing before the
  // mount logs "permissions" and "hidden items" twice. When the mount has already crawled, the
  // completion adds nothing, not even a permissions check. With file search off it adds only
  // "permissions".
  const std::vector<Case> cases = {
      {"mounted during the first run", "all", false, false,
       joined(joined(mount_without_crawl, {"permissions"}), joined(crawl, {"hidden items", "crawled content"}))},
      {"completed before the mount", "all", true, true,
       joined(joined({"permissions"}, crawl), joined({"hidden items", "crawled content"}, mount_without_crawl))},
      {"a later start: the mount crawled", "all", true, false,
       joined(joined({"toast", "permissions"}, crawl),
              {"hidden items", "realms", "content extraction", "main thread memory"})},
      {"file search off", "none", false, false, joined(mount_without_crawl, {"permissions"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedPostMount run(settings_with(c.fs_mode, c.onboarded_at_mount, true, true));
    // The record is changed before the index run, which has to find the first run completed. The
    // write guard is a temporary that ends with its own statement, so the settings are free again
    // when the run needs them.
    const auto complete = [&] {
      (*run.settings.write())->onboardingComplete = true;
      run_file_index_after_onboarding(run.steps);
    };
    // Exactly one of the two calls to `complete` happens, so each case has one mount and one
    // completion in the chosen order.
    if (c.completion_first) complete();
    run_post_mount(run.steps);
    if (!c.completion_first) complete();
    EXPECT_EQ(run.logged(), c.expected);
    clear_flags();
  }
}

TEST_F(PostMountTest, TheCompletionHookStartsTheFileIndexOnAThreadOfItsOwn) {
  commands::testing::TestServices installed;
  // Both cloud settings are off, so the expected log has no "tree" entries. It has no "toast"
  // either, because no mount is dispatched here.
  auto run = std::make_shared<RecordedPostMount>(settings_with("all", true, false, false));
  runtime::HookList<> first_completion;
  install_post_mount(installed.services, run->steps, first_completion);
  first_completion.run();
  // The hook's work goes on after run() returns, so the test waits for the last step before it
  // compares the whole log.
  ASSERT_TRUE(wait_for([&] {
    const auto log = run->logged();
    return !log.empty() && log.back() == "crawled content";
  })) << ::testing::PrintToString(run->logged());
  EXPECT_EQ(run->logged(),
            (std::vector<std::string>{"permissions", "home crawl", "file watcher", "hidden items", "crawled content"}));
}

TEST(FolderProbe, TellsPresentAbsentAndUndecidable) {
  platform::testing_support::TempTree tree;
  // This also creates the parent "Library", so the absent case below is a missing folder inside an
  // existing one.
  fs::create_directories(tree.root() / "Library/CloudStorage");
  EXPECT_EQ(probe_folder(tree.root() / "Library/CloudStorage"), Presence::Present);
  EXPECT_EQ(probe_folder(tree.root() / "Library/Mobile Documents"), Presence::Absent);
  // A name longer than any the file system takes cannot be looked up.
  EXPECT_EQ(probe_folder(tree.root() / std::string(300, 'x') / "CloudStorage"), Presence::Unknown);
}

TEST(ToastWindow, IsBuiltOnceAndMadeAFloatingPanelOnTheMainThread) {
  // The shell starts with one window, "main", which is why two created windows are expected
  // further down.
  platform::shell::FakeShell shell(runtime::testing::builder_with({"main"}));
  ASSERT_TRUE(shell.start());
  std::vector<std::string> floated;
  const auto make_floating = [&](platform::shell::AppHandle& app, const platform::shell::Window& window) {
    EXPECT_TRUE(app.on_main_thread());
    floated.push_back(window.label());
  };
  std::ostringstream out;
  // Called from another thread and joined, so the call has returned before the next check. The
  // floating step must still be waiting for run_pending() on the test's thread.
  std::thread([&] { ensure_toast_window(shell, make_floating, out); }).join();
  EXPECT_TRUE(floated.empty()) << "posted to the main thread, not run on the caller's";
  shell.run_pending();
  EXPECT_EQ(floated, std::vector<std::string>{"notification"});

  const auto created = shell.created_windows();
  // An assertion that stops the test, because back() below needs a window to be there.
  ASSERT_EQ(created.size(), 2u);
  const auto& toast = created.back();
  EXPECT_EQ(toast.label, "notification");
  EXPECT_EQ(toast.page, "notification.html");
  EXPECT_EQ(std::make_pair(toast.size.width, toast.size.height), std::make_pair(360.0, 100.0));
  EXPECT_FALSE(toast.visible || toast.resizable || toast.decorations || toast.shadow || toast.focus);
  EXPECT_TRUE(toast.transparent && toast.always_on_top && toast.visible_on_all_workspaces && toast.accept_first_mouse);

  // An existing toast window stays as it is.
  ensure_toast_window(shell, make_floating, out);
  // Pending work is run again so that a second window or a second floating call, had one been
  // posted, would show up in the counts.
  shell.run_pending();
  EXPECT_EQ(shell.created_windows().size(), 2u);
  EXPECT_EQ(floated.size(), 1u);
  EXPECT_EQ(out.str(), "");
}

TEST_F(PostMountTest, OnlyTheFirstMountStartsTheThreadAndItLeavesTheNoticesToTheToastPage) {
  commands::testing::TestServices installed;
  auto& flags = installed.services.state.make<window::LauncherFlags>();
  bind_lifecycle_events(installed.services);
  auto run = std::make_shared<RecordedPostMount>();
  // Atomic because the step that raises it runs on the post-mount thread, while the test reads it
  // here.
  std::atomic<int> started{0};
  // Not `run` itself: its own steps would hold it, and it would never be freed.
  run->steps.build_toast_window = [&started, recorded = run.get()] {
    ++started;
    recorded->note("toast");
  };
  runtime::HookList<> first_completion;
  install_post_mount(installed.services, run->steps, first_completion);
  // Cleared before the notice is emitted, so that the notice is queued instead of being sent to a
  // toast page.
  runtime::TOAST_READY = false;
  {
    // The inner scope releases the queue's mutex before emit_notification, which has to add to the
    // same queue.
    std::lock_guard lock(runtime::PENDING_NOTIFICATIONS.mutex);
    runtime::PENDING_NOTIFICATIONS.texts.clear();
  }
  runtime::emit_notification("before the toast page");

  // Both mounts are answered with "null"; only the first may start the thread.
  for (int call = 0; call < 2; ++call) {
    auto answer = std::make_shared<commands::testing::Answer>();
    ASSERT_TRUE(
        installed.registry.dispatch(commands::testing::make_request("vantrel_ui_mount_complete", nullptr, answer)));
    ASSERT_TRUE(answer->wait());
    EXPECT_EQ(answer->text, "null");
  }
  // "main thread memory" is the mount's last step whether or not files are crawled, so the whole
  // run is over once it is logged.
  ASSERT_TRUE(wait_for([&] {
    const auto log = run->logged();
    return !log.empty() && log.back() == "main thread memory";
  })) << ::testing::PrintToString(run->logged());
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(flags.ui_mounted.load());
  // The notice waits for the toast page's notification_ready.
  EXPECT_FALSE(runtime::TOAST_READY.load());
  {
    std::lock_guard lock(runtime::PENDING_NOTIFICATIONS.mutex);
    EXPECT_EQ(runtime::PENDING_NOTIFICATIONS.texts, std::vector<std::string>{"before the toast page"});
    // The queue outlives the test, so the notice is removed before another test can find it.
    runtime::PENDING_NOTIFICATIONS.texts.clear();
  }
}

}  // namespace
}  // namespace app

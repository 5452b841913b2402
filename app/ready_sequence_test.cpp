/*
 * Sends run events to handle_run_event_with and checks which parts of the program were reached, in
 * what order, and what was printed. The fixture's context() fills a ReadyContext with fakes that
 * append to `calls`, while the settings lock, the lifecycle and the item index are real. A test
 * sets the fixture's fields and the settings record, sends an event, then compares `calls`, `out`
 * or `err`. Because `calls` is often compared as a whole list, an extra step fails a test just as
 * a missing one does.
 */
#include "app/ready_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "builtins/catalog_index.h"
#include "application_settings/app_settings_cell.h"
#include "application_settings/setting_mirrors.h"
#include "clipboard/clipboard.h"
#include "items/item_index_test_support.h"
#include "platform/log.h"
#include "platform/shell/fake_shell.h"
#include "realms/realms.h"
#include "runtime/cells.h"
#include "runtime/lifecycle.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using platform::shell::RunEvent;
using Kind = RunEvent::Kind;

// A context whose every step writes its name into `calls`; the item index
// is the real engine's, in the test's own cells, over a home folder holding
// Downloads.
class ReadySequence : public items::test_support::ItemIndexTest {
 protected:
  // The start-up lines read here are info lines.
  platform::ScopedLogLevel info_level_{platform::LogLevel::Info};
  // The base class comes first, since the home folder is built inside its temporary folder.
  void SetUp() override {
    ItemIndexTest::SetUp();
    home_ = tmpdir_ / "home";
    fs::create_directories(home_ / "Downloads");
    fs::create_directories(home_ / "Applications Old");
    // A plain file with this name must not become a scan root. The "Applications" in the expected
    // scan line is the fixed root "/Applications", as its label shows, while "Applications Old" is
    // a real folder and is scanned as "User app".
    std::ofstream(home_ / "Applications") << "a file";
  }
  // These flags belong to the whole process, so they are put back before another test can read
  // them.
  void TearDown() override {
    runtime::ONBOARDING_IN_PROGRESS = false;
    application_settings::ICLOUD_INDEXING = false;
    application_settings::CLOUD_STORAGE_INDEXING = false;
    ItemIndexTest::TearDown();
  }

  // The context points to fixture members and its fakes capture the fixture, so it must not
  // outlive the test. Each call also adds a Ready step to `lifecycle_`, so a test calls it once.
  // stop_screen_recording is left unset.
  ReadyContext context(application_settings::ApplicationSettings record) {
    settings_.set(std::move(record));
    ReadyContext c;
    c.settings = &settings_;
    c.lifecycle = &lifecycle_;
    c.cells = &cells_;
    c.clipboard_history_off = [this] { history_on = false; };
    c.app_identifier = "com.vantrel.macos";
    c.arguments = [this] { return arguments; };
    c.load_launcher_shortcut = [] { return std::optional<std::string>("Alt+Space"); };
    // Fails every time, so each start with the tray on also shows that a tray error does not stop
    // the sequence.
    c.build_tray = [this](const std::optional<std::string>& accelerator) -> sorvane::Result<void> {
      calls.push_back("tray " + accelerator.value_or(""));
      return sorvane::err("no tray here");
    };
    c.open_onboarding_window = [this] { calls.push_back("onboarding window"); };
    c.set_activation_policy = [this](std::string_view policy) { calls.push_back("policy " + std::string(policy)); };
    c.spawn_shortcut_registration = [this] { calls.push_back("shortcuts"); };
    c.create_main_panel = [this](bool show_now) { calls.push_back(show_now ? "panel shown" : "panel hidden"); };
    c.full_disk_access = [this] { return full_disk_access; };
    c.home = [this]() -> sorvane::Result<fs::path> { return home_; };
    c.fixed_roots = {{"/Applications", "Installed MacOS App"}};
    // Records each root as "folder name:label" and finds no applications, which leaves the
    // catalogue as the only source of documents in the index.
    c.scan = [this](const std::vector<items::ScanRoot>& roots) {
      std::string line = "scan";
      for (const auto& root : roots) line += " " + root.folder.filename().string() + ":" + root.label;
      calls.push_back(line);
      return std::vector<items::AppRecord>{};
    };
    c.reconcile_instant_send_actions = [this] { calls.push_back("reconcile"); };
    c.import_apple_shortcuts = [this] { calls.push_back("apple shortcuts"); };
    c.start_memory_relief = [this] { calls.push_back("memory relief"); };
    // Supplies exactly one entry; the Ready step below counts on that number.
    c.builtin_catalog = [this] {
      calls.push_back("catalogue");
      return nlohmann::json::array({{{"id", "quit"}, {"name", "Quit Vantrel"}, {"name_raw", "quit vantrel"}}});
    };
    c.out = &out;
    c.err = &err;
    // This step looks at the state from inside the sequence, at the moment when the program's own
    // Ready steps would run.
    lifecycle_.add(runtime::Phase::Ready, "watchers", [this] {
      // The handles are published before the lifecycle's steps, and the
      // settings are read-locked by the sequence: a write waits, a read
      // from another thread does not.
      // The catalogue (no application was scanned) is searchable by then.
      const auto seen = cells_.search_reader() ? cells_.search_reader()->reader.searcher()->total_num_docs()
                                               : sorvane::EngineResult<std::uint64_t>(0);
      // One document is expected: none from the scan and one from the catalogue. A missing writer
      // or any other count logs a different text, and the comparison of `calls` then shows which
      // of the two went wrong.
      calls.push_back(!cells_.index_writer() ? "ready steps without index"
                      : seen && *seen == 1   ? "ready steps"
                                             : "ready steps without the catalogue");
      // The sequence should still hold the read lock, so an attempt to write without waiting has
      // to fail. This entry and "read refused" appear in no expected list, so either one fails a
      // test that compares the whole list.
      if (settings_.write(application_settings::SettingsCell::kNoWait)) calls.push_back("write lock free");
      // Read from another thread because this one already holds the lock through the sequence. The
      // join comes before anything else touches `calls`, which has no lock of its own.
      std::thread([this] {
        if (!settings_.read(application_settings::SettingsCell::kNoWait)) calls.push_back("read refused");
      }).join();
    });
    return c;
  }

  // Tray and clipboard history are on, so a test that wants them off has to say so.
  static application_settings::ApplicationSettings record(bool onboarding_complete) {
    application_settings::ApplicationSettings s;
    s.onboardingComplete = onboarding_complete;
    s.menuBarIcon = true;
    s.clipboardHistoryEnabled = true;
    return s;
  }

  std::vector<std::string> arguments;
  // Read when the fake is called, so a test may set it before or after context(), as long as it
  // does so before sending Ready.
  bool full_disk_access = true;
  std::atomic<bool> history_on{true};
  std::vector<std::string> calls;
  std::ostringstream out;
  std::ostringstream err;
  fs::path home_;
  application_settings::SettingsCell settings_;
  runtime::Lifecycle lifecycle_;
  items::ItemIndexCells cells_;
};

TEST_F(ReadySequence, TheLauncherStartRunsEveryStepInOrder) {
  auto c = context(record(true));
  // The shell is needed only for the call's signature, since the handler does not use it and
  // reaches everything through the context.
  platform::shell::FakeShell shell(platform::shell::AppBuilder{});
  handle_run_event_with(c, shell, RunEvent::of(Kind::Ready));

  // Downloads is in the scan because both of its conditions hold: full disk access is granted and
  // the first run is completed.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "tray Alt+Space", "policy accessory", "shortcuts", "panel shown",
                       "scan Applications:Installed MacOS App Applications Old:User app Downloads:Installed MacOS App",
                       "catalogue", "reconcile", "apple shortcuts", "ready steps", "memory relief"}));
  // The only output of an ordinary start, printed because the index reports that the catalogue can
  // be found.
  EXPECT_EQ(out.str(), std::string(builtins::kCommandsInitialized) + "\n");
  EXPECT_FALSE(runtime::ONBOARDING_IN_PROGRESS.load());
  EXPECT_TRUE(history_on.load());
  EXPECT_TRUE(realms::DEFAULT_REALM.exists());
  // Ready runs the lifecycle's steps once.
  EXPECT_FALSE(lifecycle_.add(runtime::Phase::Ready, "late", [] {}));
}

TEST_F(ReadySequence, OnlyTheExactLoginItemArgumentKeepsThePanelHidden) {
  // Position does not matter but spelling does: a value, another case, a trailing space or a
  // single dash all leave the panel visible.
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{}, false},
      {{"--autostart"}, true},
      {{"--automation", "--autostart"}, true},
      {{"--autostart=1"}, false},
      {{"--AUTOSTART"}, false},
      {{"--autostart "}, false},
      {{"-autostart"}, false},
  };
  for (const auto& [args, hidden] : cases) {
    EXPECT_EQ(started_by_login_item(args), hidden) << ::testing::PrintToString(args);
  }
  // The table tests the function alone; this start shows that its answer reaches the panel, turned
  // round into "do not show now".
  arguments = {"--autostart"};
  auto c = context(record(true));
  platform::shell::FakeShell shell(platform::shell::AppBuilder{});
  handle_run_event_with(c, shell, RunEvent::of(Kind::Ready));
  EXPECT_NE(std::find(calls.begin(), calls.end(), "panel hidden"), calls.end());
}

TEST_F(ReadySequence, TheFirstRunShowsOnlyTheFirstRunWindowAndReopenBringsItBack) {
  // Tray and clipboard history are switched off and one cloud folder on, so the same start also
  // covers those branches of the sequence.
  auto s = record(false);
  s.menuBarIcon = false;
  s.clipboardHistoryEnabled = false;
  s.icloudDriveIndexed = true;
  auto c = context(s);
  platform::shell::FakeShell shell(platform::shell::AppBuilder{});
  handle_run_event_with(c, shell, RunEvent::of(Kind::Ready));

  // No tray, policy, shortcuts or panel; no Downloads despite full disk
  // access.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "onboarding window", "scan Applications:Installed MacOS App Applications Old:User app",
                       "catalogue", "reconcile", "apple shortcuts", "ready steps", "memory relief"}));
  // The order of the lines follows the sequence: the clipboard is handled before the first-run
  // branch, and the commands line comes last.
  EXPECT_EQ(out.str(),
            "Clipboard History disabled\n"
            "All specified permissions for com.vantrel.macos have been cleared successfully.\n" +
                std::string(builtins::kCommandsInitialized) + "\n");
  EXPECT_TRUE(runtime::ONBOARDING_IN_PROGRESS.load());
  EXPECT_FALSE(history_on.load());
  // The mirrors are copied on a first run too, each from its own setting: iCloud Drive was turned
  // on above and cloud storage was not.
  EXPECT_TRUE(application_settings::ICLOUD_INDEXING.load());
  EXPECT_FALSE(application_settings::CLOUD_STORAGE_INDEXING.load());

  // Emptied so that the checks below see only what Reopen does.
  calls.clear();
  auto reopen = RunEvent::of(Kind::Reopen);
  reopen.has_visible_windows = true;
  handle_run_event_with(c, shell, reopen);
  EXPECT_TRUE(calls.empty());
  // With no visible window and the first run still on, the window is opened again, which gives the
  // single entry.
  reopen.has_visible_windows = false;
  handle_run_event_with(c, shell, reopen);
  EXPECT_EQ(calls, std::vector<std::string>{"onboarding window"});
  // Once the first run is over the same event adds nothing, so the list still holds the one entry
  // from before.
  runtime::ONBOARDING_IN_PROGRESS = false;
  handle_run_event_with(c, shell, reopen);
  EXPECT_EQ(calls, std::vector<std::string>{"onboarding window"});
}

TEST_F(ReadySequence, WithoutFullDiskAccessDownloadsIsNotScanned) {
  // The first run is completed here, so the missing access alone has to keep Downloads out. The
  // first-run test covers the opposite case, with access granted and the run not completed.
  full_disk_access = false;
  auto c = context(record(true));
  platform::shell::FakeShell shell(platform::shell::AppBuilder{});
  handle_run_event_with(c, shell, RunEvent::of(Kind::Ready));
  // Looks for the whole scan line, so a Downloads root added at its end would make the search
  // fail.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "scan Applications:Installed MacOS App Applications Old:User app"),
            calls.end());
}

TEST_F(ReadySequence, TheProgramsEndStopsAScreenRecording) {
  auto c = context(record(true));
  // context() leaves this member empty, so it is set here to make the call visible.
  c.stop_screen_recording = [this] { calls.push_back("stop screen recording"); };
  platform::shell::FakeShell shell(platform::shell::AppBuilder{});
  handle_run_event_with(c, shell, RunEvent::of(Kind::ExitRequested));
  EXPECT_TRUE(calls.empty()) << "a request to end may still be turned down";
  handle_run_event_with(c, shell, RunEvent::of(Kind::Exit));
  EXPECT_EQ(calls, std::vector<std::string>{"stop screen recording"});
}

TEST_F(ReadySequence, TheOtherEventsOnlyLog) {
  auto c = context(record(true));
  platform::shell::FakeShell shell(platform::shell::AppBuilder{});
  auto opened = RunEvent::of(Kind::Opened);
  opened.urls = {"vantrel://open"};
  // No exit code is set on this event, which is why "code = None" is expected below.
  auto exit_requested = RunEvent::of(Kind::ExitRequested);
  for (const auto& event :
       {RunEvent::of(Kind::Resumed), opened, exit_requested, RunEvent::of(Kind::Exit), RunEvent::of(Kind::Window)}) {
    handle_run_event_with(c, shell, event);
  }
  // Exit is among these events while stop_screen_recording is unset, so this also shows that an
  // empty member is skipped and not called.
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(out.str(), "Vantrel resumed\n");
  const auto lines = err.str();
  // The search starts at the bracket that closes the source position, so the test does not depend
  // on the file name or line number in front of it. The list of URLs is written as JSON indented
  // by four spaces.
  EXPECT_NE(lines.find("] urls = [\n    \"vantrel://open\"\n]\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("] code = None\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("] run_event = Exit\n"), std::string::npos) << lines;
}

}  // namespace
}  // namespace app

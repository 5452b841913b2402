/*
 * Runs finish_onboarding against the process-wide test shell, with recorders in place of the
 * launcher-side steps and a temporary folder for settings.json. Each test fills a settings cell,
 * completes once or more through the fixture's finish, and then reads the places where results
 * show, chiefly the call list, the saved file and the in-memory record. The shell and
 * ONBOARDING_IN_PROGRESS outlive a test, so SetUp puts back the windows a completion destroyed and
 * sets the flag again.
 */
#include "onboarding/finish_onboarding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/cells.h"
#include "runtime/test_shell.h"

namespace onboarding {
namespace {

namespace fs = std::filesystem;
using platform::shell::WindowOp;

// A window of the test shell, made again when an earlier test destroyed it.
void ensure_window(const std::string& label, const std::string& page) {
  auto& shell = runtime::testing::test_shell();
  if (auto w = shell.window(label); w && !w->state().destroyed) return;
  platform::shell::WindowConfig config;
  config.label = label;
  config.page = page;
  config.visible = false;
  ASSERT_TRUE(shell.create_window(config));
}

class FinishOnboarding : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vantrel-onboarding-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs a writable buffer, and the name it leaves
    // there is the folder's.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    ensure_window("onboarding", "onboarding.html");
    ensure_window("main", "index.html");
    runtime::ONBOARDING_IN_PROGRESS.store(true);

    windows_.ensure_keybindings_file = [this] { calls_.push_back("ensure_keybindings_file"); };
    // Only counted, since it runs as a pool task: its place among the other calls is not fixed,
    // and `calls_` has no lock.
    windows_.load_and_register_shortcuts = [this] { ++registered_; };
    windows_.create_main_panel = [this](platform::shell::AppHandle&, bool show_now) {
      calls_.push_back(show_now ? "create_main_panel shown" : "create_main_panel hidden");
    };
    windows_.toggle_launcher = [this](platform::shell::AppHandle&) {
      // The toggle runs while the first run is still on.
      calls_.push_back(runtime::ONBOARDING_IN_PROGRESS.load() ? "toggle_launcher" : "toggle_launcher late");
    };
    // Not listed in `calls_` either: front_main_panel's entry tells whether the flag was cleared
    // before it, and a wrong order changes that text.
    windows_.keep_panel_on_focus_loss = [this] { vanishable_ = false; };
    windows_.front_main_panel = [this](platform::shell::AppHandle& app) {
      calls_.push_back(vanishable_ ? "front_main_panel vanishable" : "front_main_panel");
      // The tests' visibility checks look for this show; a false returned from here would end in
      // runtime::fatal.
      app.window("main")->show();
      return true;
    };
    windows_.position_launcher = [this](platform::shell::AppHandle&) { calls_.push_back("position_launcher"); };
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path settings_json() const { return folder_ / "settings.json"; }

  // One completion over a record with `complete` and a permissions program
  // that reports contacts as `contacts`.
  bool finish(application_settings::SettingsCell& cell, bool contacts) {
    runtime::TaskPool pool;  // its end waits for the shortcut registration
    OnboardingContext context{runtime::testing::test_shell(), cell, pool, windows_, {}, {}, &out_, &err_, {}};
    // Fills the path left empty above; it points into the test's folder, so the user's own
    // settings.json is not written.
    context.settings_path = [this]() -> sorvane::Result<fs::path> { return settings_json(); };
    context.permissions = [contacts] {
      permissions::CorePermissions p;
      p.contacts = contacts;
      return p;
    };
    context.first_completion = [this] {
      // The entry reads "early" if the flag is still set, since what waits for the first run must
      // find it cleared.
      calls_.push_back(runtime::ONBOARDING_IN_PROGRESS.load() ? "first completion early" : "first completion");
    };
    if (path_failure_) context.settings_path = [] { return sorvane::Result<fs::path>(sorvane::err("no home")); };
    return finish_onboarding(context);
  }

  // Earlier tests leave their operations on the same shell, so only those from `ops_before` on
  // count.
  bool main_focused_since(std::size_t ops_before) const {
    auto ops = runtime::testing::test_shell().window_ops();
    for (std::size_t i = ops_before; i < ops.size(); ++i) {
      if (ops[i].window == "main" && ops[i].op.kind == WindowOp::Kind::Focus) return true;
    }
    return false;
  }

  fs::path folder_;
  WindowServices windows_;
  std::vector<std::string> calls_;
  std::atomic<int> registered_{0};
  bool vanishable_ = true;
  std::ostringstream out_, err_;
  bool path_failure_ = false;
};

// contactsEnabled starts false, so a true one later can only come from the completion.
application_settings::ApplicationSettings record(bool complete) {
  application_settings::ApplicationSettings s;
  s.onboardingComplete = complete;
  s.contactsEnabled = false;
  return s;
}

nlohmann::json read_json(const fs::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}

TEST_F(FinishOnboarding, FirstCompletionSavesAndStartsTheLauncherInOrder) {
  application_settings::SettingsCell cell;
  cell.set(record(false));
  const auto ops_before = runtime::testing::test_shell().window_ops().size();

  EXPECT_TRUE(finish(cell, true));

  EXPECT_NE(out_.str().find("WELCOME TO VANTREL!\n"), std::string::npos) << out_.str();
  auto saved = read_json(settings_json());
  EXPECT_EQ(saved["onboardingComplete"], true);
  EXPECT_EQ(saved["contactsEnabled"], false);  // the text was made before the permissions check
  EXPECT_TRUE((*cell.read())->onboardingComplete);
  EXPECT_TRUE((*cell.read())->contactsEnabled);

  const std::vector<std::string> order = {"ensure_keybindings_file", "create_main_panel hidden", "toggle_launcher",
                                          "front_main_panel",        "position_launcher",        "first completion"};
  EXPECT_EQ(calls_, order);
  EXPECT_EQ(registered_.load(), 1);
  EXPECT_TRUE(runtime::testing::test_shell().window("onboarding") == nullptr);
  EXPECT_TRUE(runtime::testing::test_shell().window("main")->is_visible());
  EXPECT_TRUE(main_focused_since(ops_before));
  EXPECT_FALSE(vanishable_);
  EXPECT_FALSE(runtime::ONBOARDING_IN_PROGRESS.load());
  EXPECT_EQ(err_.str(), "");
}

// A second completion (a double click: the first one already destroyed the
// first-run window) writes nothing and still shows the launcher.
TEST_F(FinishOnboarding, SecondCompletionWritesNothingAndShowsTheLauncher) {
  application_settings::SettingsCell cell;
  cell.set(record(false));
  // No contacts are reported here, so the contactsEnabled seen at the end comes from the second
  // completion.
  ASSERT_TRUE(finish(cell, false));
  EXPECT_FALSE((*cell.read())->contactsEnabled);
  // The file is removed and the window hidden so that a file or a visible window afterwards can
  // only be the second completion's work.
  fs::remove(settings_json());
  runtime::testing::test_shell().window("main")->hide();
  calls_.clear();
  out_.str("");

  ASSERT_TRUE(runtime::testing::test_shell().window("onboarding") == nullptr);
  EXPECT_TRUE(finish(cell, true));

  EXPECT_NE(out_.str().find("User has already completed onboarding!\n"), std::string::npos) << out_.str();
  EXPECT_EQ(out_.str().find("WELCOME"), std::string::npos);
  EXPECT_FALSE(fs::exists(settings_json()));
  EXPECT_TRUE((*cell.read())->contactsEnabled);
  EXPECT_EQ(calls_.size(), 5u);  // what waited for the first run is not started again
  EXPECT_EQ(calls_.back(), "position_launcher");
  EXPECT_TRUE(runtime::testing::test_shell().window("main")->is_visible());
  // The count runs over both completions: the shortcuts are registered again on the second.
  EXPECT_EQ(registered_.load(), 2);
}

// A settings.json that cannot be saved is reported and the launcher starts
// anyway; the record keeps the completion for the next save point.
TEST_F(FinishOnboarding, SaveFailuresAreReportedAndTheCompletionGoesOn) {
  struct Case {
    bool path_fails;
    std::string line;
  };
  // Without a path no text is made, so the first row stops before any write; the second gets as
  // far as the write and fails there. Its expected line ends at the dashes because the rest is the
  // error's own text.
  for (const auto& c : {Case{true, "SAVE_ONBOARDING_ERR_A -- no home\n"}, Case{false, "SAVE_ONBOARDING_ERR_C -- "}}) {
    SCOPED_TRACE(c.line);
    ensure_window("onboarding", "onboarding.html");
    fs::create_directories(settings_json());  // a folder where the file goes: no write, even as root
    path_failure_ = c.path_fails;
    calls_.clear();
    out_.str("");
    // A fresh record each round, or the second round would count as a second completion and save
    // nothing.
    application_settings::SettingsCell cell;
    cell.set(record(false));

    EXPECT_TRUE(finish(cell, false));

    EXPECT_NE(out_.str().find(c.line), std::string::npos) << out_.str();
    EXPECT_TRUE(fs::is_directory(settings_json()));
    EXPECT_TRUE((*cell.read())->onboardingComplete);
    EXPECT_EQ(calls_.size(), 6u);
    EXPECT_EQ(calls_.back(), "first completion");
    EXPECT_FALSE(runtime::ONBOARDING_IN_PROGRESS.load());
    fs::remove_all(settings_json());
  }
}

}  // namespace
}  // namespace onboarding

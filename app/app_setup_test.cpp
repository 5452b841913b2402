#include "app/app_setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <string_view>
#include <vector>

#include "platform/log.h"
#include "runtime/activation_policy.h"
#include "runtime/app_handle_cell.h"
#include "runtime/crash_report.h"
#include "runtime/hooks.h"
#include "runtime/notices.h"
#include "runtime/cells.h"
#include "realms/realms.h"
#include "runtime/lifecycle.h"
#include "application_settings/app_settings_cell.h"
#include "application_settings/test_environment.h"
#include "mdb/clipboard_db.h"
#include "mdb/databases.h"
#include "mdb/palette.h"
#include "platform/fake_key_store.h"
#include "platform/program_stop.h"
#include "platform/paths.h"
#include "platform/shell/fake_shell.h"
#include "files/reconcile.h"
#include "items/items.h"
#include "onboarding/onboarding.h"
#include "realms/realm_commands.h"
#include "runtime/services.h"
#include "search/search_command.h"
#include "window/window.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using application_settings::APP_SETTINGS;

// The setup fills process-wide cells once, so each case needs a process of
// its own (ctest runs every test alone).
class AppSetupTest : public application_settings::SettingsEnvTest {
 protected:
  void SetUp() override {
    if (APP_SETTINGS.is_set() || runtime::APP_HANDLE.is_set()) {
      GTEST_SKIP() << "the setup runs once per process: run this test alone (ctest does)";
    }
    SettingsEnvTest::SetUp();
    // Never restored, as the environment SettingsEnvTest sets (TearDown).
    static auto* config = new std::optional<application_settings::ScopedEnv>;
    config->emplace("XDG_CONFIG_HOME", (root / "config").c_str());
    platform::shell::AppBuilder builder;
    builder.identity = {"Vantrel", "0.9.42", "com.vantrel.macos"};
    // Kept for the whole process, as runtime::APP_HANDLE keeps the shell; held by a
    // static so that a death test's parent, which never hands it over, does
    // not lose it.
    static platform::shell::FakeShell* kept = nullptr;
    kept = new platform::shell::FakeShell(std::move(builder));
    shell = kept;
    services = {&pasteboard,
                &keys,
                [this] {
                  ++reminders_asked;
                  return true;
                },
                &out,
                &err,
                {}};
    // Recording fakes of the later subsystems' start-up steps; the
    // front-application check runs only once onboarding is complete.
    services.install_extra = [this](runtime::Services& program) {
      program.lifecycle.add(runtime::Phase::AfterSetup, "front application check", [this] {
        if (!runtime::ONBOARDING_IN_PROGRESS.load(std::memory_order_acquire)) ++front_app_checks;
      });
      program.lifecycle.add(runtime::Phase::AfterSetup, "calculator engine download", [this] { ++downloads; });
    };
  }
  void TearDown() override {
    // The setup's start-up steps run on the never-ending task pool and read
    // the environment (the home folder); each case has a process of its own.
    keep_environment();
    SettingsEnvTest::TearDown();
  }

  platform::shell::FakeShell* shell = nullptr;
  platform::RecordingPasteboard pasteboard;
  platform::FakeKeyStore keys;
  SetupServices services;
  std::ostringstream out, err;
  int reminders_asked = 0, front_app_checks = 0, downloads = 0;
};

TEST_F(AppSetupTest, FirstStartInANewHome) {
  platform::ScopedLogLevel debug(platform::LogLevel::Debug);  // reads the start's info and debug lines
  platform::PasteboardContents copied;
  copied.text = "copied before the start";
  pasteboard.others_copy(copied);
  ASSERT_TRUE(app_setup_with(*shell, services));
  const std::string printed = out.str();

  // The user's copy is still there to be pasted.
  EXPECT_EQ(pasteboard.clears, 0);
  EXPECT_EQ(pasteboard.contents(), copied);
  EXPECT_EQ(runtime::CURRENT_MODE.get(), "search-results");
  EXPECT_EQ(runtime::app_handle(), shell);
  EXPECT_NE(printed.find("Realms initialized successfully\n"), std::string::npos) << printed;
  EXPECT_NE(err.str().find("] mac_info = {"), std::string::npos) << err.str();
  ASSERT_NE(runtime::MACOS_VERSION.get(), nullptr);
  const auto realm = realms::ACTIVE_REALM.try_get(std::chrono::milliseconds(50));
  ASSERT_TRUE(realm.has_value());  // set, with no realm active
  EXPECT_FALSE(realm->has_value());

  for (const char* file : {"command-history.json", "keybindings.json", "settings.json", "vantrel_ignore.txt", "themes",
                           "crash", "instant-send-actions", "vantrel.db", "deduziva.db", "clipboard.db"}) {
    EXPECT_TRUE(fs::exists(data / file)) << file;
  }
  EXPECT_TRUE(mdb::MAIN_DB.get() && mdb::REALM_DB.get() && mdb::CLIPBOARD_DB.get());
  {
    std::lock_guard lock(runtime::PENDING_NOTIFICATIONS.mutex);
    EXPECT_TRUE(runtime::PENDING_NOTIFICATIONS.texts.empty()) << "the history is saved: no notice";
  }

  // The real locale program, in a locale this machine lacks: the C locale.
  EXPECT_EQ(*runtime::DECIMAL_POINT.get(), ".");
  EXPECT_EQ(*runtime::GROUPING.get(), ",");
  EXPECT_EQ(downloads, 1);

  // The defaults, with the "Recents" palette of the new database.
  auto settings = APP_SETTINGS.snapshot().value();
  const auto recents = mdb::load_recents_palette(*mdb::MAIN_DB.get()->lock()).value();
  EXPECT_EQ(settings.currentColorPalette, static_cast<std::uint32_t>(recents.id));
  settings.currentColorPalette = 0;
  EXPECT_EQ(settings, application_settings::default_app_settings());
  // A first start has no settings to complain of.
  EXPECT_EQ(printed.find("application settings -- "), std::string::npos) << printed;
  EXPECT_EQ(printed.find("settings.json lacks"), std::string::npos) << printed;

  EXPECT_TRUE(runtime::ONBOARDING_IN_PROGRESS.load());
  EXPECT_EQ(front_app_checks, 0);
  EXPECT_EQ(reminders_asked, 0);
  EXPECT_FALSE(fs::exists(root / "config" / "autostart" / "Vantrel.desktop"));  // "autorun" is off

  EXPECT_NE(printed.find("Shortcuts database could not be found\n"), std::string::npos) << printed;
  EXPECT_EQ(mdb::SHORTCUTS_DB.get(), nullptr);
}

TEST_F(AppSetupTest, LauncherStartWithStoredSettings) {
  auto stored = application_settings::default_app_settings();
  stored.onboardingComplete = true;
  stored.autorun = true;
  stored.currentColorPalette = 9;
  stored.defaultReminderList = "Errands";
  write_file(data / "settings.json", application_settings::write_settings_json(stored).value());
  fs::create_directories(home / "Library/Shortcuts");
  ASSERT_TRUE(mdb::Connection::open(home / "Library/Shortcuts/Shortcuts.sqlite")
                  .value()
                  .execute("CREATE TABLE ZSHORTCUT (Z_PK)"));

  ASSERT_TRUE(app_setup_with(*shell, services));
  EXPECT_EQ(APP_SETTINGS.snapshot().value(), stored);
  EXPECT_FALSE(runtime::ONBOARDING_IN_PROGRESS.load());
  EXPECT_EQ(front_app_checks, 1);
  EXPECT_TRUE(fs::exists(root / "config" / "autostart" / "Vantrel.desktop"));
  EXPECT_NE(mdb::SHORTCUTS_DB.get(), nullptr);
  EXPECT_EQ(out.str().find("ERR"), std::string::npos) << out.str();
}

// Every late binding between subsystems is made by the end of the setup: a
// hook left unbound would stop the program the first time it is used. The
// registry holds every required hook alive, so nothing is left off a list.
TEST_F(AppSetupTest, EveryHookIsBoundByTheEndOfTheSetup) {
  ASSERT_TRUE(app_setup_with(*shell, services));
  EXPECT_EQ(runtime::unbound_hook_names(), std::vector<std::string>{});
  // The holders of every subsystem are in it, the program's Services among them.
  auto& program = *program_services_if_built();
  EXPECT_TRUE(program.toggle_launcher.bound());
  EXPECT_GE(runtime::required_hook_count(), 40u);
  EXPECT_EQ(program.commands.unbound_names(), std::vector<std::string_view>{});
}

// A required hook that nothing bound stops the start, naming it, before
// anything could use it.
TEST_F(AppSetupTest, AHookLeftUnboundStopsTheStart) {
  auto extra = services.install_extra;
  services.install_extra = [extra](runtime::Services& program) {
    extra(program);
    // Kept for the process, as the program's holders are.
    static auto* planted = new runtime::RequiredHook<std::function<void()>>("planted_hook");
    (void)planted;
  };
  EXPECT_EXIT(app_setup_with(*shell, services), testing::ExitedWithCode(platform::kStopStatus),
              "hooks that nothing bound: planted_hook");
}

// A command name left without a handler stops the start, naming it, before
// any page could call it.
TEST_F(AppSetupTest, ACommandLeftWithoutAHandlerStopsTheStart) {
  auto extra = services.install_extra;
  services.install_extra = [extra](runtime::Services& program) {
    extra(program);
    program.commands.bind("get_ps_list", {});
    program.commands.bind("set_vanishable_off", {});
  };
  EXPECT_EXIT(app_setup_with(*shell, services), testing::ExitedWithCode(platform::kStopStatus),
              "commands without a handler: get_ps_list, open_dialog, set_vanishable_off");
}

TEST_F(AppSetupTest, AnUnreadableKeyKeepsTheHistoryInMemoryWithOneNotice) {
  keys.get_unavailable = true;
  ASSERT_TRUE(app_setup_with(*shell, services));
  EXPECT_FALSE(fs::exists(data / "clipboard.db"));
  EXPECT_NE(err.str().find("clipboard history kept in memory this run: the key store is out of reach"),
            std::string::npos)
      << err.str();
  std::lock_guard lock(runtime::PENDING_NOTIFICATIONS.mutex);
  EXPECT_EQ(runtime::PENDING_NOTIFICATIONS.texts, std::vector<std::string>{std::string(kHistoryNotSavedNotice)});
}

// A history that is not saved and a file reset at the same start are told
// in one notice, so that the later does not hide the earlier.
TEST_F(AppSetupTest, AHistoryNotSavedIsToldInTheOneNoticeWithTheResets) {
  keys.get_unavailable = true;
  fs::create_directories(data);
  std::ofstream(data / "keybindings.json") << "{\"openVantrel\": ";
  ASSERT_TRUE(app_setup_with(*shell, services));
  std::lock_guard lock(runtime::PENDING_NOTIFICATIONS.mutex);
  ASSERT_EQ(runtime::PENDING_NOTIFICATIONS.texts.size(), 1u);
  const std::string& notice = runtime::PENDING_NOTIFICATIONS.texts[0];
  EXPECT_TRUE(notice.starts_with("keybindings.json could not be read, so the default shortcuts are back.")) << notice;
  EXPECT_TRUE(notice.ends_with(". " + std::string(kHistoryNotSavedNotice))) << notice;
}

// A main and a realm database that are not databases at all: each is moved
// aside with its log, a new one is made, the start goes on, and one notice
// tells of them and of the key bindings reset beside them.
TEST_F(AppSetupTest, UnreadableDatabasesAreSetAsideAndTheStartGoesOn) {
  fs::create_directories(data);
  std::ofstream(data / "keybindings.json") << "{\"openVantrel\": ";
  for (const char* name : {"vantrel.db", "deduziva.db"}) {
    std::ofstream(data / name, std::ios::binary) << std::string(8192, '\x5a');
    std::ofstream(data / (std::string(name) + "-wal"), std::ios::binary) << "not a log";
  }
  ASSERT_TRUE(app_setup_with(*shell, services));
  EXPECT_TRUE(mdb::MAIN_DB.get() && mdb::REALM_DB.get());
  EXPECT_TRUE(mdb::load_recents_palette(*mdb::MAIN_DB.get()->lock()));

  std::vector<fs::path> keybindings_copy;
  for (const auto& entry : fs::directory_iterator(data)) {
    if (entry.path().filename().string().starts_with("keybindings.json.unreadable-")) {
      keybindings_copy.push_back(entry.path());
    }
  }
  ASSERT_EQ(keybindings_copy.size(), 1u);
  std::string expected =
      "keybindings.json could not be read, so the default shortcuts are back. The old file is kept as " +
      keybindings_copy[0].string() + ".";
  for (const std::string name : {"vantrel.db", "deduziva.db"}) {
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(data)) {
      const std::string file = entry.path().filename().string();
      if (file.starts_with(name + ".unreadable-") && !file.ends_with("-wal")) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u) << name;
    EXPECT_EQ(fs::file_size(aside[0]), 8192u);
    EXPECT_TRUE(fs::exists(aside[0].string() + "-wal")) << "the log goes with its file";
    EXPECT_NE(err.str().find(aside[0].string()), std::string::npos) << err.str();
    expected +=
        " " + name + " could not be opened, so a new one was made. The old file is kept as " + aside[0].string() + ".";
  }
  std::lock_guard lock(runtime::PENDING_NOTIFICATIONS.mutex);
  EXPECT_EQ(runtime::PENDING_NOTIFICATIONS.texts, std::vector<std::string>{expected});
}

// A clipboard.db that its stored key does not open is set aside like the
// other databases and told in the same one notice as the other resets.
TEST_F(AppSetupTest, AClipboardDbItsKeyDoesNotOpenIsToldWithTheOtherResets) {
  fs::create_directories(data);
  std::ofstream(data / "keybindings.json") << "{\"openVantrel\": ";
  std::ofstream(data / "clipboard.db", std::ios::binary) << std::string(8192, '\x5a');
  keys.put(mdb::kClipboardKeyAccount, mdb::kClipboardKeyService, std::string(mdb::kClipboardKeyLength, 'k'));
  ASSERT_TRUE(app_setup_with(*shell, services));
  EXPECT_FALSE(mdb::holds_history_in_memory(*mdb::CLIPBOARD_DB.get()->lock()));

  std::map<std::string, fs::path> aside;
  for (const auto& entry : fs::directory_iterator(data)) {
    const std::string file = entry.path().filename().string();
    for (const std::string name : {"keybindings.json", "clipboard.db"}) {
      if (file.starts_with(name + ".unreadable-")) aside[name] = entry.path();
    }
  }
  ASSERT_EQ(aside.size(), 2u);
  EXPECT_EQ(fs::file_size(aside["clipboard.db"]), 8192u);
  const std::string expected =
      "keybindings.json could not be read, so the default shortcuts are back. The old file is kept as " +
      aside["keybindings.json"].string() +
      ". clipboard.db could not be opened, so a new one was made. The old "
      "file is kept as " +
      aside["clipboard.db"].string() + ".";
  std::lock_guard lock(runtime::PENDING_NOTIFICATIONS.mutex);
  EXPECT_EQ(runtime::PENDING_NOTIFICATIONS.texts, std::vector<std::string>{expected});
}

// The key store prompts (here: to make a first keyring) and the user answers
// after the start: the start does not wait for the answer; the key that
// comes then opens clipboard.db with the copies made meanwhile, and no
// notice is raised.
TEST_F(AppSetupTest, AKeyringPromptAnsweredAfterTheStartDoesNotHoldIt) {
  platform::PromptingKeyStore prompting;
  prompting.store_prompts = true;
  services.key_store = &prompting;
  ASSERT_TRUE(app_setup_with(*shell, services));
  EXPECT_FALSE(fs::exists(data / "clipboard.db"));
  ASSERT_TRUE(mdb::awaits_clipboard_key(*mdb::CLIPBOARD_DB.get()->lock()));
  ASSERT_TRUE(mdb::CLIPBOARD_DB.get()
                  ->lock()
                  ->execute("INSERT INTO ClipboardItems (content, type, uat) VALUES ('a copy', 'text', 1)")
                  .ok());

  prompting.answer_prompt();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (mdb::awaits_clipboard_key(*mdb::CLIPBOARD_DB.get()->lock()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(fs::exists(data / "clipboard.db"));
  {
    auto history = mdb::CLIPBOARD_DB.get()->lock();
    EXPECT_FALSE(mdb::holds_history_in_memory(*history)) << err.str();
    auto statement = history->prepare("SELECT content FROM ClipboardItems");
    ASSERT_TRUE(statement.ok());
    ASSERT_TRUE(statement->step().value_or(false));
    EXPECT_EQ(statement->row().column_text(0), "a copy");
  }
  std::lock_guard lock(runtime::PENDING_NOTIFICATIONS.mutex);
  EXPECT_TRUE(runtime::PENDING_NOTIFICATIONS.texts.empty());
}

TEST_F(AppSetupTest, MissingLocaleProgramStopsTheStart) {
  platform::paths().set_override(platform::Folder::Resources, root / "no-resources");
  EXPECT_EXIT(app_setup_with(*shell, services), testing::ExitedWithCode(platform::kStopStatus),
              "ERR failed to get macOS locale settings: ");
  platform::paths().set_override(platform::Folder::Resources, std::nullopt);
}

}  // namespace
}  // namespace app

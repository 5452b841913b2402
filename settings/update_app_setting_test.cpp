/*
 * Runs setting changes against a fake shell and recording hooks, then checks four results: the
 * reply, the stored record, the events sent and the order of hook calls. Most tests go through
 * `change`, which builds a fresh registry with the subscriptions and calls update_app_setting_impl
 * on the shared settings cell. That cell and the default realm slot are process-wide, so the
 * fixture resets them before each test. The last test goes through the command dispatcher instead,
 * to cover argument decoding and reply text.
 */
#include "settings/update_app_setting.h"

#include <gtest/gtest.h>

#include "realms/realms.h"
#include "runtime/login_item.h"
#include "settings/setting_subscriptions.h"
#include "settings/settings_test_support.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings_file.h"
#include "runtime/test_shell.h"
#include "application_settings/app_settings_cell.h"
#include "application_settings/setting_mirrors.h"
#include "application_settings/settings_load.h"
#include "application_settings/test_environment.h"
#include "commands/dispatcher.h"
#include "commands/test_request.h"
#include "platform/shell/fake_shell.h"
#include "sorvane-common/json.h"

namespace settings {
namespace {

using testing::settings_cell;
using application_settings::ApplicationSettings;
using application_settings::Appearance;
using nlohmann::json;
using platform::shell::FakeShell;

using runtime::testing::builder_with;

// The routines the owners of the settings keys subscribe with; a change runs
// over a registry they are subscribed to (as the install functions do).
struct Fakes {
  // Returns null by default, which makes `change` run without an application and so without
  // events.
  std::function<platform::shell::AppHandle*()> app_handle = [] { return nullptr; };
  SetLoginItem set_login_item;
  std::function<bool(platform::shell::AppHandle&)> tray_exists;
  std::function<sorvane::Result<void>(platform::shell::AppHandle&)> build_tray;
  std::function<void(platform::shell::AppHandle&)> remove_tray;
  MainWindowAppearance main_window_appearance;
  std::function<void()> save_settings;
  std::function<sorvane::Result<void>(std::string_view kind)> delete_item_docs_of_kind;
  std::function<void()> reindex_browsers;
  std::function<void()> index_icloud_drive_task;
  std::function<void()> unindex_icloud_drive_task;
  std::function<void()> index_cloud_storage_task;
  std::function<void()> unindex_cloud_storage_task;
  std::function<void()> unindex_files_task;
  std::function<void(bool icloud, bool cloud_storage)> restart_file_indexing;
  // The hook receives `done` and has to call it when its run ends; until then the run counts as in
  // progress.
  std::function<void(std::function<void()> done)> add_external_drives;
  std::function<void()> remove_external_drives;
  // Outlives each change's subscriptions, as the drives' owner's does.
  std::shared_ptr<ExternalDriveRun> external_drive_run = std::make_shared<ExternalDriveRun>();
  Spawn spawn;
  std::chrono::milliseconds settings_wait{2000};
  // Bounds the wait for the default realm slot, separately from the settings lock above.
  std::chrono::milliseconds realm_wait{50};
};

// The registry is built anew on each call, so subscriptions do not pile up and hooks replaced
// between two calls take effect. What has to persist from one change to the next, such as the
// external drive run, is kept in `f`.
json change(std::string_view name, const json& value, const Fakes& f) {
  auto* app = f.app_handle();
  application_settings::SettingChanges changes;
  subscribe_setting_mirrors(changes);
  realms::subscribe_default_realm(changes, f.realm_wait);
  subscribe_login_item(changes, app, f.set_login_item);
  subscribe_tray_icon(changes, app, {f.tray_exists, f.build_tray, f.remove_tray});
  subscribe_themes(changes, app, f.main_window_appearance, f.save_settings);
  subscribe_browsers(changes, f.delete_item_docs_of_kind, f.reindex_browsers);
  subscribe_file_index(changes, f.spawn,
                       {f.index_icloud_drive_task, f.unindex_icloud_drive_task, f.index_cloud_storage_task,
                        f.unindex_cloud_storage_task, f.unindex_files_task, f.restart_file_indexing});
  subscribe_external_drives(changes, *f.external_drive_run, f.spawn, f.add_external_drives, f.remove_external_drives);
  return update_app_setting_impl(name, value, SettingUpdate{changes, app, settings_cell(), f.settings_wait});
}

// Hooks that record every call; tasks run at once on the calling thread.
struct Recorder {
  // Guards `calls` alone. The flags below are set by the test before the change that reads them.
  std::mutex mutex;
  std::vector<std::string> calls;
  // Stands for the icon itself: a build that succeeds sets it, a removal clears it, and
  // tray_exists reports it.
  bool tray = false;
  bool tray_fails = false;
  std::optional<std::string> login_refusal;
  bool delete_fails = false;
  // Empty makes the hook report no appearance, a case the theme test treats apart from Light.
  std::optional<Appearance> appearance = Appearance::Dark;

  void note(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  // Empties the list as it returns it, so the next check sees just the calls made since this one.
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }

  // The hooks capture `this`, so the Recorder must outlive the returned Fakes and its copies. Each
  // call also makes a new external drive run, so run state carries over just between changes that
  // use the same Fakes.
  Fakes hooks(platform::shell::AppHandle* app) {
    Fakes h;
    h.app_handle = [app] { return app; };
    h.set_login_item = [this](platform::shell::AppHandle&, bool on) -> sorvane::Result<void> {
      // Noted before the refusal is looked at, so a refused attempt also shows up in the list.
      note(on ? "login on" : "login off");
      if (login_refusal) return sorvane::err(*login_refusal);
      return sorvane::ok();
    };
    h.tray_exists = [this](platform::shell::AppHandle&) { return tray; };
    h.build_tray = [this](platform::shell::AppHandle&) -> sorvane::Result<void> {
      note("build tray");
      // A failed build leaves `tray` false but has already been noted.
      if (tray_fails) return sorvane::err("no indicator");
      tray = true;
      return sorvane::ok();
    };
    h.remove_tray = [this](platform::shell::AppHandle&) {
      note("remove tray");
      tray = false;
    };
    h.main_window_appearance = [this](platform::shell::AppHandle&) { return appearance; };
    h.save_settings = [this] { note("save settings"); };
    h.delete_item_docs_of_kind = [this](std::string_view kind) -> sorvane::Result<void> {
      note("delete " + std::string(kind));
      if (delete_fails) return sorvane::err("writer busy");
      return sorvane::ok();
    };
    h.reindex_browsers = [this] { note("reindex_browsers"); };
    h.index_icloud_drive_task = [this] { note("index_icloud_drive"); };
    h.unindex_icloud_drive_task = [this] { note("unindex_icloud_drive"); };
    h.index_cloud_storage_task = [this] { note("index_cloud_storage"); };
    h.unindex_cloud_storage_task = [this] { note("unindex_cloud_storage"); };
    h.unindex_files_task = [this] { note("unindex_files"); };
    h.restart_file_indexing = [this](bool icloud, bool cloud) {
      note("index_files icloud=" + std::to_string(icloud) + " cloud=" + std::to_string(cloud));
    };
    h.add_external_drives = [this](std::function<void()> done) {
      note("add_external_drives");
      // Ends the run inside the change itself; the test of overlapping runs replaces this hook to
      // keep a run open.
      done();
    };
    h.remove_external_drives = [this] { note("remove_external_drives"); };
    h.spawn = [this](std::function<void()> task) {
      // Noted ahead of the task, so a spawned hook reads as "spawn" followed by its own name, and
      // a hook called directly has no "spawn" before it.
      note("spawn");
      task();
    };
    // Shorter than the default so that a test blocked on the lock fails soon.
    h.settings_wait = std::chrono::milliseconds(100);
    return h;
  }
};

// Each test starts from `baseline`, which is both the stored record and the value that
// expectations are built from.
class UpdateAppSettingTest : public application_settings::SettingsEnvTest {
 protected:
  void SetUp() override {
    SettingsEnvTest::SetUp();
    baseline = application_settings::default_app_settings();
    // These values differ from what the tests set, so that a change can be seen: "none" is a real
    // change from "all", a null skintone has a 2 to clear, and a refused domain list must leave
    // "old.example" in place.
    baseline.fsMode = "all";
    baseline.clipboardHistoryDomainTargets = {"old.example"};
    baseline.skintone = 2;
    baseline.defaultRealm = "r1";
    // The assignment on the next line puts the baseline in the record even if an earlier test in
    // this process has already filled the cell.
    settings_cell().set(baseline);
    **settings_cell().write() = baseline;
    // The slot outlives a single test, so it is set back to "r1" to agree with the baseline's
    // defaultRealm.
    realms::DEFAULT_REALM.create();
    realms::DEFAULT_REALM.try_set("r1", std::chrono::seconds(1));
  }

  static ApplicationSettings stored() { return *settings_cell().snapshot(); }

  // The update-app-setting events sent so far.
  static std::vector<std::string> events(const FakeShell& shell) {
    // One string per event, in the form target, event name, compact JSON, so a test can compare
    // text and order together.
    std::vector<std::string> out;
    for (const auto& e : shell.emitted())
      out.push_back(e.target + " " + e.event + " " + sorvane::write_json_compact(e.payload));
    return out;
  }

  ApplicationSettings baseline;
};

// Each row is one change with its full outcome. Besides single values, the rows cover the edges of
// each number type: 255 and 256 for u8, 4294967295 and 4294967296 for u32, and both sides of the
// cap on the history length.
TEST_F(UpdateAppSettingTest, ChangesTable) {
  using Change = std::function<void(ApplicationSettings&)>;
  struct Case {
    const char* name;
    json value;
    Change before;                   // the record before the call, from the baseline
    std::string message;             // empty: success
    Change expect;                   // what the stored record must become (from `before`)
    std::vector<std::string> calls;  // hooks called, in order
  };
  // Serves in both places: as `before` it keeps the baseline, as `expect` it says that the record
  // must not change.
  const Change none = [](ApplicationSettings&) {};
  const std::vector<Case> cases = {
      {"mediaDownloadPath", "/tmp", none, "Unknown setting: mediaDownloadPath", none, {}},
      {"reindex_browsers", true, none, "Unknown setting: reindex_browsers", none, {}},
      {"Safari", true, none, "Unknown setting: Safari", none, {}},
      {"arc", true, none, "Unknown setting: arc", none, {}},
      {"safari", false, none, "", none, {"delete Bookmark", "reindex_browsers"}},
      {"chrome", true, none, "", [](auto& s) { s.chrome = true; }, {"delete Bookmark", "reindex_browsers"}},
      {"safari", 1, none, "Expected boolean", none, {}},
      {"icloudDriveIndexed", true, [](auto& s) { s.icloudDriveIndexed = true; }, "", none, {}},
      {"icloudDriveIndexed",
       true,
       none,
       "",
       [](auto& s) { s.icloudDriveIndexed = true; },
       {"spawn", "index_icloud_drive"}},
      {"icloudDriveIndexed",
       false,
       [](auto& s) { s.icloudDriveIndexed = true; },
       "",
       [](auto& s) { s.icloudDriveIndexed = false; },
       {"spawn", "unindex_icloud_drive"}},
      {"cloudStorageIndexed",
       true,
       none,
       "",
       [](auto& s) { s.cloudStorageIndexed = true; },
       {"spawn", "index_cloud_storage"}},
      {"cloudStorageIndexed",
       false,
       [](auto& s) { s.cloudStorageIndexed = true; },
       "",
       [](auto& s) { s.cloudStorageIndexed = false; },
       {"spawn", "unindex_cloud_storage"}},
      {"externalDrivesEnabled",
       false,
       [](auto& s) { s.externalDrivesEnabled = true; },
       "",
       [](auto& s) { s.externalDrivesEnabled = false; },
       {"spawn", "remove_external_drives"}},
      {"fsMode", "none", none, "", [](auto& s) { s.fsMode = "none"; }, {"spawn", "unindex_files"}},
      {"fsMode", "None", none, "", [](auto& s) { s.fsMode = "None"; }, {}},
      {"fsMode", "prefix", none, "", [](auto& s) { s.fsMode = "prefix"; }, {}},
      {"fsMode",
       "all",
       [](auto& s) {
         // Starting from "none" makes "all" a real change. The iCloud flag set here must reach the
         // indexing hook, hence icloud=1 and cloud=0 in the expected call.
         s.fsMode = "none";
         s.icloudDriveIndexed = true;
       },
       "",
       [](auto& s) { s.fsMode = "all"; },
       {"spawn", "index_files icloud=1 cloud=0"}},
      {"fsMode", 3, none, "Expected string", none, {}},
      {"cbHistoryLength", -1, none, "Value must be 0 or positive", none, {}},
      {"cbHistoryLength", 10.5, none, "Expected integer", none, {}},
      {"cbHistoryLength", 1e3, none, "Expected integer", none, {}},
      {"cbHistoryLength", "5", none, "Expected integer", none, {}},
      {"cbHistoryLength", 9223372036854775808ull, none, "Expected integer", none, {}},
      {"cbHistoryLength", 250, none, "", [](auto& s) { s.cbHistoryLength = 250; }, {}},
      // Capped, never cut to the low bits (which would keep 0 or 1 entries).
      {"cbHistoryLength", 4294967296ull, none, "", [](auto& s) { s.cbHistoryLength = 4294967295u; }, {}},
      {"cbHistoryLength", 4294967297ull, none, "", [](auto& s) { s.cbHistoryLength = 4294967295u; }, {}},
      {"kpUpdateFreq", 256, none, "Expected u8", none, {}},
      {"kpUpdateFreq", 255, none, "", [](auto& s) { s.kpUpdateFreq = 255; }, {}},
      {"currentColorPalette", -1, none, "Expected u32", none, {}},
      {"currentColorPalette", 4294967296ull, none, "Expected u32", none, {}},
      {"currentColorPalette", 4294967295ull, none, "", [](auto& s) { s.currentColorPalette = 4294967295u; }, {}},
      {"popToRoot", 18446744073709551615ull, none, "", [](auto& s) { s.popToRoot = 18446744073709551615ull; }, {}},
      {"retypeDelay", -3, none, "Expected u64", none, {}},
      {"skintone", nullptr, none, "", [](auto& s) { s.skintone.reset(); }, {}},
      {"skintone", 3, none, "", [](auto& s) { s.skintone = 3; }, {}},
      {"skintone", "3", none, "Expected u64 or null", none, {}},
      {"defaultRealm", nullptr, none, "", [](auto& s) { s.defaultRealm.reset(); }, {}},
      {"defaultRealm", 5, none, "", [](auto& s) { s.defaultRealm.reset(); }, {}},
      {"defaultRealm", "r2", none, "", [](auto& s) { s.defaultRealm = "r2"; }, {}},
      {"vantrelBrowserSize", json{{"width", 800}}, none, "Expected object with width and height as f64", none, {}},
      {"aiWindowSize",
       json{{"width", 800}, {"height", "600"}},
       none,
       "Expected object with width and height as f64",
       none,
       {}},
      {"vantrelBrowserSize",
       json{{"width", 800}, {"height", 600.5}, {"x", 1}},
       none,
       "",
       [](auto& s) {
         // The integer 800 is stored as a double, and the extra "x" is ignored.
         s.vantrelBrowserSize = {800.0, 600.5};
       },
       {}},
      {"clipboardHistoryDomainTargets", json{"a", 1}, none, "Expected array of strings", none, {}},
      {"clipboardHistoryDomainTargets", "a", none, "Expected array", none, {}},
      {"clipboardHistoryAppTargets",
       json::array(),
       [](auto& s) { s.clipboardHistoryAppTargets = {"x"}; },
       "",
       [](auto& s) { s.clipboardHistoryAppTargets.clear(); },
       {}},
      {"browsers",
       json{"safari", "zen"},
       none,
       "",
       [](auto& s) {
         // Two plain strings in braces make a JSON array; nlohmann builds an object just from a
         // list of pairs that start with a string.
         s.browsers = {"safari", "zen"};
       },
       {}},
      {"appleNotesEnabled",
       true,
       [](auto& s) { s.appleNotesEnabled = true; },
       "",
       [](auto& s) { s.appleNotesEnabled = false; },
       {}},
      {"appleNotesEnabled", "yes", none, "Expected boolean", none, {}},
      {"vault", "/somewhere", none, "", [](auto& s) { s.vault = "/somewhere"; }, {}},
      {"modeSelectOrder",
       json::array({json{{"mode", "color_picker"}, {"enabled", false}, {"position", 2}}}),
       none,
       "",
       [](auto& s) {
         // The mode is built from its name and flag alone, so the "position" of 2 in the sent
         // value must make no difference to the stored record.
         s.modeSelectOrder = {application_settings::VantrelMode{"color_picker", false}};
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + c.value.dump());
    // A new shell and recorder for each row keep events and calls from one row out of the next.
    FakeShell shell(builder_with({"main"}));
    ASSERT_TRUE(shell.start());
    Recorder rec;
    // `before` edits a copy of the baseline which then overwrites the record, so rows do not
    // depend on their order.
    ApplicationSettings before = baseline;
    c.before(before);
    **settings_cell().write() = before;

    const json reply = change(c.name, c.value, rec.hooks(&shell));

    // Starting from `before` means that the comparison covers the whole record: a field the row
    // does not mention must be unchanged, and a refused row must leave everything as it was.
    ApplicationSettings expected = before;
    c.expect(expected);
    EXPECT_TRUE(stored() == expected);
    // An empty list is a check too: setting icloudDriveIndexed to true when it is already true
    // must start no task.
    EXPECT_EQ(rec.taken(), c.calls);
    if (c.message.empty()) {
      EXPECT_EQ(reply, json({{"success", true}}));
      // The event must hold the value as sent, even where the record differs. The
      // appleNotesEnabled row sends true and expects false to be stored, yet its event still says
      // true.
      const json data = {{"new_value", c.value}, {"setting_name", c.name}};
      EXPECT_EQ(events(shell), std::vector<std::string>{
                                   "main renderer-action " +
                                   sorvane::write_json_compact(json{{"act", "update-app-setting"}, {"data", data}})});
    } else {
      // A refusal must give the exact message and send nothing to the window.
      EXPECT_EQ(reply, json({{"message", c.message}, {"success", false}}));
      EXPECT_TRUE(events(shell).empty());
    }
  }
}

// Spells the event out as literal text, which also fixes the key order, whereas the table test
// builds its expected text with the same JSON writer as the code.
TEST_F(UpdateAppSettingTest, EventTextAndOnlyWithWindowMain) {
  FakeShell with_main(builder_with({"main"}));
  ASSERT_TRUE(with_main.start());
  Recorder rec;
  ASSERT_EQ(change("appleNotesEnabled", true, rec.hooks(&with_main)), json({{"success", true}}));
  EXPECT_EQ(
      events(with_main),
      std::vector<std::string>{
          R"(main renderer-action {"act":"update-app-setting","data":{"new_value":true,"setting_name":"appleNotesEnabled"}})"});

  // An application that has just a "settings" window: the event has no receiver, but the change is
  // stored and answered as a success.
  FakeShell without_main(builder_with({"settings"}));
  ASSERT_TRUE(without_main.start());
  EXPECT_EQ(change("vault", "/v", rec.hooks(&without_main)), json({{"success", true}}));
  EXPECT_TRUE(without_main.emitted().empty());
  EXPECT_EQ(stored().vault, "/v");
}

// Some settings are also kept in variables outside the record. These checks make sure that those
// follow each change, or stay behind when they cannot be reached in time.
TEST_F(UpdateAppSettingTest, MirrorsFollowTheRecord) {
  Recorder rec;
  const auto hooks = rec.hooks(nullptr);
  ASSERT_EQ(change("calcEnabled", false, hooks), json({{"success", true}}));
  EXPECT_FALSE(stored().calcEnabled);
  ASSERT_EQ(change("calcEnabled", true, hooks), json({{"success", true}}));
  EXPECT_TRUE(stored().calcEnabled);

  for (bool on : {true, false}) {
    // The two flags are always given opposite values, so a mirror fed from the wrong key would
    // show up.
    change("icloudDriveIndexed", on, hooks);
    change("cloudStorageIndexed", !on, hooks);
    EXPECT_EQ(application_settings::ICLOUD_INDEXING.load(), on);
    EXPECT_EQ(application_settings::CLOUD_STORAGE_INDEXING.load(), !on);
  }

  auto& slot = realms::DEFAULT_REALM;
  change("defaultRealm", "r9", hooks);
  // The outer optional tells whether the slot could be read within the wait, the inner one whether
  // a realm is set. After null, the outer is filled and the inner is empty.
  EXPECT_EQ(slot.try_get(std::chrono::seconds(1)), std::optional<std::optional<std::string>>(std::string("r9")));
  change("defaultRealm", nullptr, hooks);
  EXPECT_EQ(slot.try_get(std::chrono::seconds(1)), std::make_optional(std::optional<std::string>()));

  // A slot held elsewhere keeps its copy; the change itself succeeds.
  std::unique_lock held(slot.mutex_for_tests());
  auto holder_hooks = hooks;
  // The slot is held for the whole change, so the full wait is spent; 5 ms keeps that short.
  holder_hooks.realm_wait = std::chrono::milliseconds(5);
  EXPECT_EQ(change("defaultRealm", "r3", holder_hooks), json({{"success", true}}));
  // Released before the slot is read again, since try_get needs it too.
  held.unlock();
  // Record and slot now differ on purpose: the record has "r3" while the slot still has the empty
  // value from the change before.
  EXPECT_EQ(stored().defaultRealm, "r3");
  EXPECT_EQ(slot.try_get(std::chrono::seconds(1)), std::make_optional(std::optional<std::string>()));
}

// The reindex depends on the old bookmarks being gone, so it must not run after a failed deletion.
// The setting itself is still stored and reported as a success.
TEST_F(UpdateAppSettingTest, BookmarkDeletionFailureSkipsTheReindex) {
  Recorder rec;
  rec.delete_fails = true;
  EXPECT_EQ(change("safari", true, rec.hooks(nullptr)), json({{"success", true}}));
  EXPECT_EQ(rec.taken(), std::vector<std::string>{"delete Bookmark"});
  EXPECT_TRUE(stored().safari);
}

// A theme is stored and saved whatever the window looks like, but it is sent to the window at once
// just when it suits the current appearance.
TEST_F(UpdateAppSettingTest, Themes) {
  const auto dark_theme = application_settings::default_dark_theme();
  const json dark_json = *application_settings::theme_to_json(dark_theme);
  const std::string apply =
      "main renderer-action " + sorvane::write_json_compact(json{{"act", "apply-theme"}, {"data", dark_json}});
  struct Case {
    std::optional<Appearance> appearance;
    bool applied;
  };
  // The dark theme is applied for Dark and also when no appearance is known; Light is the case
  // that holds it back.
  for (const auto& c : std::vector<Case>{{Appearance::Dark, true}, {std::nullopt, true}, {Appearance::Light, false}}) {
    FakeShell shell(builder_with({"main"}));
    ASSERT_TRUE(shell.start());
    Recorder rec;
    rec.appearance = c.appearance;
    **settings_cell().write() = baseline;
    ASSERT_EQ(change("darkTheme", dark_json, rec.hooks(&shell)), json({{"success", true}}));
    auto sent = events(shell);
    // Two events when the theme is applied, one when it is not. The theme must come first, with
    // the general setting event last.
    ASSERT_EQ(sent.size(), c.applied ? 2u : 1u);
    if (c.applied) {
      EXPECT_EQ(sent[0], apply);
    }
    EXPECT_NE(sent.back().find("update-app-setting"), std::string::npos);
    EXPECT_TRUE(stored().darkTheme == dark_theme);
    // A chosen theme is written to settings.json at once.
    EXPECT_EQ(rec.taken(), std::vector<std::string>{"save settings"});
  }

  FakeShell shell(builder_with({"main"}));
  ASSERT_TRUE(shell.start());
  Recorder rec;
  // The reader's own text follows the prefix, so just the start of the message is compared; rfind
  // with position 0 matches nowhere but at the beginning.
  const json reply = change("darkTheme", json{{"name", 5}}, rec.hooks(&shell));
  EXPECT_EQ(reply["success"], false);
  EXPECT_EQ(reply["message"].get<std::string>().rfind("Invalid darkTheme: ", 0), 0u) << reply;
  EXPECT_TRUE(shell.emitted().empty());
  // The same conversion serves both themes, so the prefix has to name the key that was sent.
  const json light = change("lightTheme", 7, rec.hooks(&shell));
  EXPECT_EQ(light["message"].get<std::string>().rfind("Invalid lightTheme: ", 0), 0u) << light;
  EXPECT_TRUE(rec.taken().empty()) << "a refused theme saves nothing";
}

// Contrasts two kinds of reaction. A login item that cannot be set refuses the change and leaves
// the record alone, while a tray icon that cannot be built is logged and the change stands.
TEST_F(UpdateAppSettingTest, LoginItemAndTray) {
  FakeShell shell(builder_with({"main"}));
  ASSERT_TRUE(shell.start());
  Recorder rec;
  rec.login_refusal = "read-only folder";
  EXPECT_EQ(change("autorun", true, rec.hooks(&shell)),
            json({{"message", "failed to update autostart: read-only folder"}, {"success", false}}));
  EXPECT_FALSE(stored().autorun);
  // Without an application the change is refused before the login hook is called, so this attempt
  // adds nothing to the recorded calls.
  EXPECT_EQ(change("autorun", true, rec.hooks(nullptr)),
            json({{"message", "app handle not initialized"}, {"success", false}}));
  // Conversion comes before the effects, so a value of the wrong type does not reach the hook
  // either.
  EXPECT_EQ(change("autorun", "on", rec.hooks(&shell)), json({{"message", "Expected boolean"}, {"success", false}}));
  rec.login_refusal.reset();
  EXPECT_EQ(change("autorun", true, rec.hooks(&shell)), json({{"success", true}}));
  EXPECT_TRUE(stored().autorun);
  // Four attempts but two calls: the one the hook refused and the one that succeeded.
  EXPECT_EQ(rec.taken(), (std::vector<std::string>{"login on", "login on"}));

  // The icon is built once; a failed build still answers success.
  rec.tray = true;
  // The icon already exists, so nothing is built. That is why the list at the end starts with
  // "remove tray".
  EXPECT_EQ(change("menuBarIcon", true, rec.hooks(&shell)), json({{"success", true}}));
  EXPECT_EQ(change("menuBarIcon", false, rec.hooks(&shell)), json({{"success", true}}));
  EXPECT_FALSE(stored().menuBarIcon);
  rec.tray_fails = true;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(change("menuBarIcon", true, rec.hooks(&shell)), json({{"success", true}}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "CREATE_TRAY_ERR: no indicator\n");
  // The setting stays on although there is no icon.
  EXPECT_TRUE(stored().menuBarIcon);
  EXPECT_EQ(rec.taken(), (std::vector<std::string>{"remove tray", "build tray"}));
}

// The real login item: an XDG autostart entry under XDG_CONFIG_HOME.
TEST_F(UpdateAppSettingTest, RealLoginItemFollowsAutorun) {
  // Points the autostart folder into the test's own directory, so the entry is not written to the
  // user's real configuration.
  application_settings::ScopedEnv config("XDG_CONFIG_HOME", (root / "config").c_str());
  FakeShell shell(builder_with({}));
  ASSERT_TRUE(shell.start());
  // Just the application and the login hook are filled in; the remaining hooks stay empty, so this
  // test must not change a key that calls them.
  Fakes hooks;
  hooks.app_handle = [&shell]() -> platform::shell::AppHandle* { return &shell; };
  hooks.set_login_item = runtime::set_login_item;
  const auto entry = root / "config" / "autostart" / "Vantrel.desktop";
  ASSERT_EQ(change("autorun", true, hooks), json({{"success", true}}));
  EXPECT_TRUE(std::filesystem::exists(entry));
  EXPECT_NE(read_file(entry).find("--autostart"), std::string::npos);
  ASSERT_EQ(change("autorun", false, hooks), json({{"success", true}}));
  // Turning the setting off removes the file; it is not kept in a disabled form.
  EXPECT_FALSE(std::filesystem::exists(entry));
}

// Another thread holds the write lock for longer than the allowed wait, and the change must give
// up without touching anything.
TEST_F(UpdateAppSettingTest, BusyLockAnswersLoading) {
  Recorder rec;
  auto hooks = rec.hooks(nullptr);
  hooks.settings_wait = std::chrono::milliseconds(30);
  std::promise<void> holding, release;
  std::thread holder([&] {
    // The guard lives until the lambda returns, so the lock stays held until `release` is set.
    auto guard = settings_cell().write();
    holding.set_value();
    release.get_future().wait();
  });
  // Without this wait the change could take the lock before the holder does and succeed.
  holding.get_future().wait();
  EXPECT_EQ(change("safari", true, hooks), json({{"message", "Settings are loading..."}, {"success", false}}));
  release.set_value();
  // Joined before the record is read, so the lock is free again by then.
  holder.join();
  EXPECT_FALSE(stored().safari);
  EXPECT_TRUE(rec.taken().empty());
}

// Adding drives may go on long after the change has returned, so a flag shared between changes
// keeps a second run from starting. The test checks that the flag is set while a run is open and
// cleared in each way that a run can end.
TEST_F(UpdateAppSettingTest, ExternalDrivesOneRunAtATime) {
  Recorder rec;
  auto hooks = rec.hooks(nullptr);
  std::vector<std::function<void()>> pending;  // runs not yet ended
  std::mutex pending_mutex;
  // Keeps `done` instead of calling it, so a run stays open until the test ends it by hand.
  hooks.add_external_drives = [&](std::function<void()> done) {
    rec.note("add_external_drives");
    std::lock_guard lock(pending_mutex);
    pending.push_back(std::move(done));
  };
  // Captures `hooks` by reference, so hooks replaced further down are used by the next call while
  // the run state stays the same.
  auto set = [&](bool on) { return change("externalDrivesEnabled", on, hooks); };

  set(true);
  EXPECT_TRUE(hooks.external_drive_run->running.load());
  set(false);
  ::testing::internal::CaptureStdout();
  set(true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[vantrel]: external HDD reindex already in progress, skipping\n");
  // The second switch to true added no call, and the removal in between did not end the open run.
  EXPECT_EQ(rec.taken(), (std::vector<std::string>{"spawn", "add_external_drives", "spawn", "remove_external_drives"}));

  pending.front()();  // the run ends
  EXPECT_FALSE(hooks.external_drive_run->running.load());
  pending.front()();  // a second report changes nothing
  set(false);
  set(true);
  EXPECT_TRUE(hooks.external_drive_run->running.load());
  // The newest entry belongs to the second run; the front one is the first run, which has already
  // ended.
  pending.back()();
  EXPECT_FALSE(hooks.external_drive_run->running.load());

  // A run that fails, or whose task is dropped unrun, clears the guard too.
  rec.taken();
  set(false);
  // The hook throws before `done` can be called, so the flag has to be cleared by whoever runs it.
  // The stderr output is captured to keep it out of the test log.
  hooks.add_external_drives = [](std::function<void()>) { throw std::runtime_error("no /Volumes"); };
  ::testing::internal::CaptureStderr();
  set(true);
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(hooks.external_drive_run->running.load());
  set(false);
  // The task is destroyed without being run, so neither the hook nor `done` is reached and the
  // flag still has to end up false.
  hooks.spawn = [](std::function<void()>) {};  // dropped
  set(true);
  EXPECT_FALSE(hooks.external_drive_run->running.load());

  // Two racing changes start one run.
  hooks = rec.hooks(nullptr);
  std::atomic<int> runs{0};
  std::promise<void> finish;
  // Shared so that each worker can wait on its own copy.
  std::shared_future<void> finished = finish.get_future().share();
  std::vector<std::thread> workers;
  hooks.add_external_drives = [&](std::function<void()> done) {
    ++runs;
    // Lets the hook return while the run stays open on another thread. `workers` needs no lock,
    // because the threads that call the hook are joined one after the other.
    workers.emplace_back([done, finished] {
      finished.wait();
      done();
    });
  };
  hooks.spawn = [](std::function<void()> task) { task(); };
  set(false);
  **settings_cell().write() = baseline;  // both racers see false -> true
  ::testing::internal::CaptureStdout();
  std::thread a([&] { change("externalDrivesEnabled", true, hooks); });
  a.join();
  // Written straight into the record, so no hook runs. The second change is again false to true,
  // and it meets the first run still open.
  settings_cell().write().value()->externalDrivesEnabled = false;
  std::thread b([&] { change("externalDrivesEnabled", true, hooks); });
  b.join();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(runs.load(), 1);
  // Must come before the joins: the workers wait for it, so joining first would hang.
  finish.set_value();
  for (auto& w : workers) w.join();
  EXPECT_FALSE(hooks.external_drive_run->running.load());
}

// A change lives in memory until a save point writes it. The file is given known text beforehand,
// so a write by one of these changes would show as a difference.
TEST_F(UpdateAppSettingTest, NoChangeWritesSettingsJson) {
  Recorder rec;
  const auto path = *settings::settings_file_path();
  write_file(path, "{\"kept\": true}");
  // Keys with reactions of their own are tried here, and "vault" below stands for a plain one.
  for (const char* name : {"safari", "appleNotesEnabled", "menuBarIcon"}) change(name, true, rec.hooks(nullptr));
  change("vault", "/x", rec.hooks(nullptr));
  EXPECT_EQ(read_file(path), "{\"kept\": true}");
}

// Sends the page command through the registry, so decoding, the change and the reply text are
// tested together.
TEST_F(UpdateAppSettingTest, CommandDecodesNameThenValue) {
  struct Case {
    json payload;
    // Tells whether the arguments could be decoded, not whether the setting was accepted: the -1
    // row is ok, and its refusal is in the reply body.
    bool ok;
    std::string text;
  };
  // The row with settingName 5 has no newValue either, yet its error names settingName, which
  // shows that the name is decoded first. Decoding errors arrive as a JSON string, not as an
  // object with "success".
  const std::vector<Case> cases = {
      {json{{"settingName", "retypeDelay"}, {"newValue", 40}}, true, R"({"success":true})"},
      {json{{"settingName", "retypeDelay"}, {"newValue", -1}}, true, R"({"message":"Expected u64","success":false})"},
      {json{{"newValue", 1}}, false,
       R"("invalid args `settingName` for command `update_app_setting`: command update_app_setting missing required key settingName")"},
      {json{{"settingName", 5}}, false,
       R"("invalid args `settingName` for command `update_app_setting`: invalid type: integer `5`, expected a string")"},
      {json{{"settingName", "vault"}}, false,
       R"("invalid args `newValue` for command `update_app_setting`: command update_app_setting missing required key newValue")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    // Shared between the request, which fills it in, and this test, which waits on it.
    auto answer = std::make_shared<commands::testing::Answer>();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(testing::settings_registry().dispatch(
        commands::testing::make_request("update_app_setting", c.payload, answer)));
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answer->wait());
    EXPECT_EQ(answer->ok, c.ok);
    EXPECT_EQ(answer->text, c.text);
  }
  // The first row stored 40; the refused -1 and the rows that failed to decode left it there.
  EXPECT_EQ(stored().retypeDelay, 40u);
}

}  // namespace
}  // namespace settings

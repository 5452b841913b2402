#pragma once
// The setting change: one setting of the running application, by its JSON
// key, converted by the kind its row of the settings table names, stored in
// APP_SETTINGS under the write lock. Nothing is written to settings.json here;
// the save points do that.
//
// Steps: the write lock (one attempt, then at most `settings_wait`, else
// "Settings are loading..."); the name ("Unknown setting: <name>"; the
// table's 105 changeable keys, exactly); the conversion (a refusal changes
// nothing); the store and the effects that run under the lock (login item,
// tray icon, CALC_ENABLED, DEFAULT_REALM, ICLOUD_INDEXING,
// CLOUD_STORAGE_INDEXING, "apply-theme", appleNotesEnabled stored false);
// the lock released; then at most one follow-up; then "update-app-setting"
// to window "main"; then {"success": true}. A failure answers
// {"message", "success": false}, runs no follow-up and sends no event.
//
// Effects owned by subsystems built later go through the hooks below; each
// has a stand-in until its subsystem binds it (at start-up, before pages can
// call).
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "application_settings/system_probes.h"
#include "commands/commands.h"
#include "platform/shell/app_handle.h"
#include "sorvane-common/result.h"

namespace settings {

struct SettingChangeHooks {
  // The running application; nullptr before the setup stored it.
  std::function<platform::shell::AppHandle*()> app_handle;
  // The login item on or off (the shell's autostart entry).
  std::function<sorvane::Result<void>(platform::shell::AppHandle&, bool enable)> set_login_item;
  // The tray icon "vantrel_tray_menu": is it there, build it (labelled with
  // the launcher shortcut), remove it.
  std::function<bool(platform::shell::AppHandle&)> tray_exists;
  std::function<sorvane::Result<void>(platform::shell::AppHandle&)> build_tray;
  std::function<void(platform::shell::AppHandle&)> remove_tray;
  // Window "main"'s appearance; none when it cannot be read (counts as dark).
  std::function<std::optional<application_settings::Appearance>(platform::shell::AppHandle&)> main_window_appearance;

  // Item index: deletes every document of a kind. A writer that is not had
  // in time must come back as a failure, so that the bookmark re-index that
  // follows does not add every bookmark a second time.
  std::function<sorvane::Result<void>(std::string_view kind)> delete_item_docs_of_kind;
  // Integrations: the bookmarks of every enabled browser into the item index.
  std::function<void()> reindex_browsers;

  // File index tasks, each run on the blocking pool; they report their own
  // failures.
  std::function<void()> index_icloud_drive_task;
  std::function<void()> unindex_icloud_drive_task;
  std::function<void()> index_cloud_storage_task;
  std::function<void()> unindex_cloud_storage_task;
  std::function<void()> unindex_files_task;
  // File search turned back on: the home folder again, with iCloud Drive and
  // cloud storage as their settings say.
  std::function<void(bool icloud, bool cloud_storage)> restart_file_indexing;
  // External drives: indexes every mounted drive; calls `done` exactly once
  // when that run has ended (at once when none started).
  std::function<void(std::function<void()> done)> add_external_drives;
  std::function<void()> remove_external_drives;

  // Where follow-up tasks run (the blocking pool).
  std::function<void(std::function<void()>)> spawn;
  // The settings write lock's limit.
  std::chrono::milliseconds settings_wait{2000};
  // DEFAULT_REALM's mutex limit.
  std::chrono::milliseconds realm_wait{50};
};

// The process-wide hooks: the real shell parts, stand-ins for the rest.
// Subsystems replace their members at start-up, before any page call.
SettingChangeHooks& setting_change_hooks();
// The hooks as built fresh (for tests that start from them).
SettingChangeHooks default_setting_change_hooks();

// Set while an external-drive run started by a setting change goes on.
bool external_hdd_reindex_running();

nlohmann::json update_app_setting_impl(std::string_view name, const nlohmann::json& new_value);
nlohmann::json update_app_setting_impl(std::string_view name, const nlohmann::json& new_value,
                                       const SettingChangeHooks& hooks);

// The page command: decodes `settingName`, then `newValue`, and replies with
// what update_app_setting_impl returns.
void update_app_setting(commands::CommandRequest request);

}  // namespace settings

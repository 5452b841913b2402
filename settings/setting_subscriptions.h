#pragma once
// What the subsystems do when their settings change, as subscriptions to the
// change registry (application_settings/setting_changes.h). Each function
// subscribes one owner's keys with the owner's own routines; the owner calls
// it from its install function, so a key whose owner is not installed has
// no effect beyond being stored.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "application_settings/application_settings.h"
#include "platform/shell/app_handle.h"
#include "sorvane-common/result.h"

namespace settings {

// Where follow-up tasks run (the blocking pool).
using Spawn = std::function<void(std::function<void()>)>;

// The copies kept outside the record: icloudDriveIndexed ->
// ICLOUD_INDEXING, cloudStorageIndexed ->
// CLOUD_STORAGE_INDEXING; and appleNotesEnabled, which is always stored
// false. (defaultRealm's copy is the realms' own: realms/realms.h.)
void subscribe_setting_mirrors(application_settings::SettingChanges& changes);

// "autorun": the login item on or off before the value is stored; no
// application ("app handle not initialized") or a failure ("failed to
// update autostart: <error>") refuses the change.
using SetLoginItem = std::function<sorvane::Result<void>(platform::shell::AppHandle&, bool enable)>;
void subscribe_login_item(application_settings::SettingChanges& changes, platform::shell::AppHandle* app,
                          SetLoginItem set_login_item);

// "menuBarIcon": the tray icon built when turned on and missing (a failure
// prints "CREATE_TRAY_ERR: <error>" and the change still counts), removed
// when turned off and there. Nothing without an application.
struct TrayIcon {
  std::function<bool(platform::shell::AppHandle&)> exists;
  std::function<sorvane::Result<void>(platform::shell::AppHandle&)> build;
  std::function<void(platform::shell::AppHandle&)> remove;
};
void subscribe_tray_icon(application_settings::SettingChanges& changes, platform::shell::AppHandle* app, TrayIcon tray);
// The shell's tray icon "vantrel_tray_menu": exists and remove through the
// shell; built by the tray's owner with `build`.
TrayIcon shell_tray_icon(std::function<sorvane::Result<void>(platform::shell::AppHandle&)> build);

// "lightTheme"/"darkTheme": "apply-theme" with the new theme to window
// "main" when it shows the appearance the theme is for, or when its
// appearance cannot be read (none); then, once the lock is released,
// `save` writes settings.json, so the chosen theme is the one the next
// start shows.
using MainWindowAppearance =
    std::function<std::optional<application_settings::Appearance>(platform::shell::AppHandle&)>;
void subscribe_themes(application_settings::SettingChanges& changes, platform::shell::AppHandle* app,
                      MainWindowAppearance appearance, std::function<void()> save);
// The appearance the system reports.
std::optional<application_settings::Appearance> system_appearance(platform::shell::AppHandle&);

// The ten browser keys: after the change, every bookmark document is
// deleted from the item index and, only when that succeeded, the enabled
// browsers' bookmarks are indexed again (on this thread, before the event
// and the reply). A deletion that fails (a writer not had in time) must
// answer a failure: the re-index would add every bookmark a second time.
void subscribe_browsers(application_settings::SettingChanges& changes,
                        std::function<sorvane::Result<void>(std::string_view kind)> delete_item_docs_of_kind,
                        std::function<void()> reindex_browsers);

// The file index's keys, each follow-up a task on `spawn` when the value
// changed: icloudDriveIndexed and cloudStorageIndexed index or unindex their
// folders; fsMode turned to "none" (exactly) unindexes the files, turned
// back from "none" indexes the home folder again with iCloud Drive and cloud
// storage as their settings say.
struct FileIndexTasks {
  std::function<void()> index_icloud_drive;
  std::function<void()> unindex_icloud_drive;
  std::function<void()> index_cloud_storage;
  std::function<void()> unindex_cloud_storage;
  std::function<void()> unindex_files;
  std::function<void(bool icloud, bool cloud_storage)> restart_file_indexing;
};
void subscribe_file_index(application_settings::SettingChanges& changes, Spawn spawn, FileIndexTasks tasks);

// "externalDrivesEnabled": turned on, one run indexing every mounted drive
// (a second change while a run goes on prints "[vantrel]: external HDD
// reindex already in progress, skipping"); turned off, the drives' documents
// removed. `add` calls `done` exactly once when its run has ended. `run`
// (the drives' owner's, made by its install) outlives the subscription and
// its runs.
struct ExternalDriveRun {
  // Set while an external-drive run started by a setting change goes on.
  std::atomic<bool> running{false};
};
void subscribe_external_drives(application_settings::SettingChanges& changes, ExternalDriveRun& run, Spawn spawn,
                               std::function<void(std::function<void()> done)> add, std::function<void()> remove);

}  // namespace settings

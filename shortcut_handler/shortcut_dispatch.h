#pragma once
// dispatch_shortcut: what a fired binding does, on the main thread.
//
//   "openVantrel"              the launcher toggled
//   "emojiPicker", "colorPicker", "vantrelNotes", "clipboardHistory",
//   "audioDevices"             the launcher in that view ("audioDevices"
//                              writes "Audio devices triggered!" first)
//   "instantSend"              instant send armed, then the selection taken
//   "toggleClipboardHistory"   clipboard recording switched, the setting
//                              clipboardHistoryEnabled following
//   "vantrelAI"                nothing
//   "app:<id>"                 the application hidden when in front,
//                              activated when running, launched otherwise
//   "cmd:<id>"                 the custom command run, or opened in the
//                              launcher when it has a required parameter
//   "realm:<id>"               the realm shown (or the launcher hidden when
//                              it shows it already)
//   anything else              "[vantrel]: unknown shortcut: <name>"
//
// Names are compared byte for byte, the built-in ones first. While the item
// re-index runs every binding is dropped with its "deferred" line; an open
// file preview is closed first (without waiting).
//
// Two things are safer than their plain reading: a custom command's id
// must name a folder inside the commands folder (no "..", no separators),
// and a realm becomes active only when its row was read and announced.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mdb/mdb.h"
#include "platform/front_window.h"
#include "sorvane-common/result.h"

namespace shortcut_handler {

// The parameter text of a custom command's execution: `shell` in "shell"
// mode, `template` in "script" mode; none otherwise.
struct CommandParameters {
  std::optional<std::string> text;
};

// Why a realm's row could not be read.
enum class RealmRowError { NoDatabase, Busy, NotFound };

// Everything the dispatcher acts through; the program's are bound by
// install_shortcut_handler, tests give recording fakes.
struct ShortcutActions {
  // The launcher (window/).
  std::function<void()> toggle_launcher;
  std::function<void()> toggle_launcher_plain;
  std::function<void(std::string_view view)> mode_shortcut_action;
  std::function<void()> instant_send_capture;
  std::function<void(const std::string& id)> activate_custom_command;
  // Has the file preview closed on the main thread, later.
  std::function<void()> close_preview;
  std::function<void(std::string realm_id)> set_active_realm;
  // Window "main": visible or not, none when it does not exist.
  std::function<std::optional<bool>()> main_window_visible;
  std::function<void()> hide_main_window;
  // The active realm's id within `limit`; none when busy (inner: no realm).
  std::function<std::optional<std::optional<std::string>>(std::chrono::milliseconds limit)> active_realm;

  // Settings: a setting changed as the page would change it.
  std::function<void(const std::string& key, nlohmann::json value)> update_setting;

  // Clipboard: the recording switch (required) and the instant-send arming
  // time.
  std::atomic<bool>* clipboard_history_on = nullptr;
  std::function<void()> arm_instant_send;

  // Realms: a realm's row as the "activate_realm" object (within `limit`),
  // and that object announced to the page on the blocking pool.
  std::function<sorvane::Result<nlohmann::json, RealmRowError>(const std::string& id, std::chrono::milliseconds limit)>
      realm_object;
  std::function<void(nlohmann::json realm)> emit_activate_realm;

  // Applications.
  platform::FrontWindows* front = nullptr;
  std::function<sorvane::Result<void>(const std::string& id)> launch_application;

  // Custom commands.
  std::function<sorvane::Result<std::filesystem::path>()> commands_dir;
  std::function<sorvane::Result<CommandParameters>(const std::string& json_text)> parse_custom_command;
  std::function<void(const std::string& id)> start_custom_command;

  const std::atomic<bool>* reindex_in_progress = nullptr;
  const std::atomic<bool>* preview_open = nullptr;
  std::ostream* out = nullptr;  // standard output when null
  std::ostream* err = nullptr;  // standard error when null
};

// The limits of the realm binding's two locks.
inline constexpr std::chrono::milliseconds kActiveRealmWait{10};
inline constexpr std::chrono::milliseconds kRealmDatabaseWait{9};

void dispatch_shortcut(const ShortcutActions& actions, const std::string& name);

// An application that is not running, started by its id: "iclouddrive"
// fails (not on this system), "Finder" opens the home folder with
// xdg-open, any other id is started through its desktop entry
// (platform/app_launcher.h).
sorvane::Result<void> launch_application_by_id(const std::string& id);

// Whether `text` names a required parameter: a "{name}" whose name is not
// blank, does not end in "?" and holds no ":".
bool has_required_parameter(std::string_view text);

// The realm row of `id` as the "activate_realm" object (keys "id", "name",
// "description", "icon", "theme_id", "shortcut", "item_count", "iat",
// "uat"), from `realm_db` with its lock tried for `limit`.
sorvane::Result<nlohmann::json, RealmRowError> read_realm_object(mdb::ConnectionCell& realm_db, const std::string& id,
                                                                 std::chrono::milliseconds limit);

}  // namespace shortcut_handler

#pragma once
// Result actions that go through the system's tools: each starts one
// program (without a shell; texts go as separate arguments) and reports
// failures only as lines on standard output or standard error. Meant for
// pool tasks; a required key that is missing stops the task
// (runtime::fatal).
//
// Programs that have no meaning on this desktop (osascript, shortcuts, say,
// clickmenu) run when they are on PATH (clickmenu: in the resource folder);
// otherwise the start fails with "not available on this system".
// Folders, files and addresses open through the desktop's opener;
// applications quit through the window manager.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/front_window.h"
#include "platform/system_actions.h"
#include "sorvane-common/result.h"
#include "runtime/note_record.h"

namespace builtins {

// Where the tasks print and what opens addresses; tests replace them.
struct OsTaskContext {
  platform::SystemActions* actions = &platform::desktop_system_actions();
  std::ostream* out = nullptr;  // standard output when null
  std::ostream* err = nullptr;  // standard error when null
  // A notice for the toast page; runtime::emit_notification when empty.
  std::function<void(std::string)> notify = {};
  // Starts the application of a desktop-entry file; GIO's by default.
  std::function<sorvane::Result<void>(const std::string& entry)> launch_entry = {};
  platform::FrontWindows* windows = &platform::desktop_front_windows();
};

// The script of update_apple_note_task (386 characters).
extern const std::string_view kUpdateNoteScript;

// Prints "Opening Settings: <item>", then, unless the item's `path` is empty,
// opens the row's panel in the desktop's settings program
// (builtins/settings_panes.h). A row that nothing opens on this desktop gets
// the notice "No settings panel for <name> on this desktop"; a program that
// cannot start prints "DEEP_SETTINGS_ERR_B status: Some(1)" and gets the same
// notice.
void open_settings_pane_task(const nlohmann::json& item, const OsTaskContext& context = {});
// `shortcuts run -- <name>`.
void run_apple_shortcut(const std::string& name, const OsTaskContext& context = {});
// `osascript -e <show note id "<escaped id>">`.
void open_apple_note_task(const nlohmann::json& item, const OsTaskContext& context = {});
// Opens tel://, imessage://, facetime:// with the number without spaces, or
// addressbook:// with the id.
void contact_action_task(const nlohmann::json& item, const OsTaskContext& context = {});
// Asks each window of the application whose desktop id is the item's
// bundleID to close (the window manager asks the application, which may
// still ask the user to save); "Failed to quit app <id>: <reason>" on
// standard output when no window of it is open or there is no X display.
void quit_application_task(const nlohmann::json& item, const OsTaskContext& context = {});
// Opens `path`, or with cmdKeyHeld true the folder that holds it. An
// application's path: a desktop entry ("….desktop") is started through
// GIO; a bundle ("….app") cannot run here. Either failure is one line on
// standard error: "[vantrel]: failed to launch application '<path>':
// <GIO's message, or why>".
void open_path_task(const nlohmann::json& item, const OsTaskContext& context = {});
// `<resources>/clickmenu --act <name>`, not waited for.
void click_menu_item_task(const nlohmann::json& item, const OsTaskContext& context = {});
// `osascript -l JavaScript -e <script> -- <id> <content>`.
void update_apple_note_task(const std::string& id, const std::string& content, const OsTaskContext& context = {});
// `sh -c "osascript -e 'tell application \"Contacts\" to get every person'"`,
// not waited for.
void fetch_apple_contacts_task(const OsTaskContext& context = {});
// Nothing to do here: the launcher panel hands the focus back itself.
void cede_control_task();

// Notes are listed in one form everywhere (runtime/note_record.h).
using runtime::NoteRecord;
using runtime::serialize_note_record;

}  // namespace builtins

#pragma once
// The page command `activate`: the launcher runs the row the user chose.
//
// The argument `act` is an Act: {"object": <the row's item>} or the
// one-element array [<the row's item>]. The handler decides on the main
// thread what running the item means, starts that work, and replies null at
// once; the work itself runs afterwards (a pool task, a thread of its own or
// a child process) and reports nothing back to the page. Only the kill of a
// process row is done before the reply.
//
// The decision, in order (texts compare whole and case-sensitively; a key
// of another JSON type counts as absent):
//
//   Application  the launcher's own id ("com.vantrel.macos"): nothing at
//                all; otherwise open_path_task starts at once
//   Quittable    quit_application_task starts
//   window "main" looked up
//   Menu Item    "main" hidden, click_menu_item_task, done (not counted)
//   web search   (name "Search the Web" or is_web_search true): the query
//                with "http://" made "https://" (unless it already starts
//                with "https://" or holds "localhost:" in any case) goes to
//                the in-app browser (a Superlink with use_vantrel 1, or
//                the setting searchWebInVantrel on, and an http or https
//                address) without hiding "main", or else to the system
//                opener followed by hiding "main", both in one pool task
//                (the opener may wait for the browser). Never counted.
//   other rows   "main" hidden unless prevent_close is true, then by kind:
//     File, dir    with open_with_filetools: the application of the tool's
//                  id opens the path; else the path opened, or with
//                  cmdKeyHeld its folder (a child, not waited for)
//     Superlink    open_superlink
//     Contact      contact_action_task
//     Note         open_apple_note_task
//     Shortcut     run_apple_shortcut on a thread of its own
//     Command      "Quit All Applications": quit_all_applications; origin
//                  "user": start_custom_command with the text members of
//                  command_param_data; a built-in: "Reset Position" places
//                  "main" again first, then run_builtin_system_command
//     Settings     open_settings_pane_task
//     killable     "pid is <n>"; a pid above 0 is killed when it still runs
//                  the row's executable (platform/process_kill.h), then
//                  "Killed <name> process"
//     Bookmark     "Opening bookmark in some browser ...", open_bookmark
//   usage        the usage task for Application, File, dir, Note, Contact,
//                Bookmark, Superlink and built-in Commands, unless
//                folder_nav is true or the query begins with the
//                content-search prefix (an empty prefix: content search is
//                off, so it matches nothing)
//
// Items the launcher never sends (an object that is no JSON object, no text
// name on a row other than a menu item, no boolean cmdKeyHeld or text path
// on a file row without a tool, no window "main") start nothing more: one
// line on standard error names what was missing and the reply is null. A
// tool id or path beginning with "-" is refused the same way.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "application_settings/application_settings.h"
#include "commands/commands.h"
#include "custom_commands/custom_commands.h"
#include "platform/app_opener.h"
#include "platform/process_kill.h"
#include "runtime/services.h"
#include "sorvane-common/json_read.h"

namespace builtins {

// The argument of activate.
struct Act {
  nlohmann::json object;
};
sorvane::Result<void> read_json(sorvane::JsonReader& r, Act& act);

// The launcher's own application id: activating it does nothing.
inline constexpr std::string_view kOwnBundleId = "com.vantrel.macos";

// Everything the decision reaches. The item functions receive their own copy
// of the item; `spawn` and `start_thread` start work without waiting for it.
struct ActivateContext {
  using ItemTask = std::function<void(const nlohmann::json& item)>;

  application_settings::SettingsCell* settings = nullptr;  // required
  // A pool task, and a thread of its own.
  std::function<void(std::function<void()>)> spawn;
  std::function<void(std::function<void()>)> start_thread;

  // Window "main".
  std::function<bool()> main_window_exists;
  std::function<void()> hide_main_window;
  std::function<void()> place_main_window;  // on the monitor under the pointer

  // Run inside the tasks `spawn` starts.
  ItemTask open_path_task;
  ItemTask quit_application_task;
  ItemTask click_menu_item_task;
  ItemTask contact_action_task;
  ItemTask open_apple_note_task;
  ItemTask open_settings_pane_task;
  ItemTask open_superlink;
  ItemTask open_bookmark;
  std::function<void(const std::string& name)> run_apple_shortcut;      // inside `start_thread`
  std::function<void(const std::string& url)> open_with_system_opener;  // waits for the opener
  std::function<void()> apply_main_window_action;

  // Each returns at once, the work going on elsewhere.
  ItemTask run_builtin_system_command;
  ItemTask start_usage_task;
  std::function<void()> quit_all_applications;
  std::function<void(const std::string& id, std::optional<custom_commands::CommandParameters>)> start_custom_command;
  std::function<void(const std::string& url)> open_in_app_browser;
  std::function<custom_commands::CommandParameters(const nlohmann::json& object)> json_object_to_string_map;

  // Files and folders: opened, revealed or handed to an application by id.
  platform::AppOpener* opener = &platform::desktop_app_opener();
  // Shows the item selected in the file manager (platform/file_manager.h);
  // returns at once. Empty: the opener opens the folder that holds it.
  std::function<void(const std::string& path)> reveal_item;
  // The kill of a process row; waited for.
  std::function<sorvane::Result<void>(std::int64_t pid, const platform::ExpectedProcess& expected)> kill_process =
      [](std::int64_t pid, const platform::ExpectedProcess& expected) { return platform::kill_checked(pid, expected); };

  std::ostream* out = nullptr;  // standard output when null
  std::ostream* err = nullptr;  // standard error when null
};

// The program's context: the pool and threads of `services`, its window
// "main", the built-in tasks, the custom commands, the usage task and the
// integrations' openers.
ActivateContext program_activate_context(runtime::Services& services);

// The decision and the start of its work (see above), on the caller's
// thread; the item is the Act's object.
void activate_item(const nlohmann::json& item, const ActivateContext& context);

// Binds activate over `context`.
void bind_activate_command(commands::CommandRegistry& registry, ActivateContext context);

}  // namespace builtins

#pragma once
// The built-in items' system commands, selected by the item's name.
//
// run_builtin_system_command runs the action of a built-in item of kind
// "Command" (origin "vantrel"): a fixed shell line through the shell step,
// the update check, the colour pick, a media download, the crash folder or
// quitting. A name without an action runs, when the item's path is "Volume",
// the command of the built-in entry of that name: only the compiled-in line
// runs, never a command the page sends back. "Hide all apps except focused
// app" iconifies the other applications' windows through the window manager;
// a desktop without an X display says so in a notice ("Could not hide the
// other applications: <reason>"). Meant for a pool task: an item
// without a text name or a home folder that cannot be found stops the task
// (runtime::fatal).
//
// The shell step waits for the line; any end but status 0 prints
// "COMMAND_ERR_B status: Some(<code>)" (or "... None" after a signal) on
// standard output; a shell that cannot start stops the task with
// "COMMAND_ERR Failed run command".
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "builtins/integrations.h"
#include "platform/front_window.h"
#include "platform/system_actions.h"
#include "sorvane-common/result.h"

namespace runtime {
struct Services;
}

namespace builtins {

// What the system commands reach. The empty functions do nothing.
struct SystemCommandContext {
  platform::SystemActions* actions = &platform::desktop_system_actions();
  platform::FrontWindows* windows = &platform::desktop_front_windows();
  // The home folder as the path resolver gives it.
  std::function<sorvane::Result<std::string>()> home_folder;
  // The folder the desktop keeps trashed files in.
  std::function<sorvane::Result<std::string>()> trash_folder;
  // The application's crash folder.
  std::function<sorvane::Result<std::string>()> crash_folder;
  std::function<void()> pick_color;
  std::function<void()> download_audio;
  std::function<void()> download_video;
  std::function<void()> quit_app;
  std::function<sorvane::Result<void>()> check_for_updates;
  // A notice for the toast page; runtime::emit_notification when empty.
  std::function<void(std::string)> notify;
  std::ostream* out = nullptr;  // standard output when null
};

// The program's context: the desktop's system actions, the resolver's home
// folder, the desktop's trash, the crash folder of the application data,
// the services' shutdown and update check, the integrations' colour pick
// and audio download, and Download Video over the program's cells, settings
// and launcher window.
SystemCommandContext program_system_command_context(runtime::Services& services, Integrations integrations);

// The shell step (see above).
void run_shell_step(std::string_view line, const SystemCommandContext& context);

void run_builtin_system_command(const nlohmann::json& item, const SystemCommandContext& context);

// Runs the update check and prints "Update check completed successfully" or
// "Update check failed: <error>" on standard output.
void check_for_updates_now(const SystemCommandContext& context);

// Asks every application window on the desktop to close, this program's own
// excepted (the window manager asks each application, which may still ask
// the user to save), and does not wait for them; without an X display it
// prints "Failed to quit all applications: <reason>" on standard error.
void quit_all_applications(std::ostream& err, platform::FrontWindows& windows = platform::desktop_front_windows());

}  // namespace builtins

#pragma once
// Services: what the setup hands to every subsystem's install function
// (install_<subsystem>(Services&)). Built once by the setup; a subsystem
// binds its page commands into `commands`, subscribes to its settings keys
// in `setting_changes`, adds its start and stop steps to `lifecycle`, opens
// its tables in `databases`, and binds the hooks other subsystems call
// (runtime/hooks.h). Tests build one from fakes.
//
// The references are to objects that live as long as the program; nothing
// here owns them. The functions and hooks are the program's late bindings:
// a required hook that nothing bound stops the program when used.
#include <cstddef>
#include <functional>

#include <nlohmann/json_fwd.hpp>

#include "runtime/hooks.h"
#include "runtime/memory_relief_hooks.h"
#include "runtime/owned_state.h"
#include "sorvane-common/result.h"

namespace platform::shell {
class AppHandle;
}
namespace mdb {
struct Databases;
}
namespace application_settings {
class SettingsCell;
class SettingChanges;
}  // namespace application_settings
namespace commands {
class CommandRegistry;
}

namespace runtime {

class TaskPool;
class Lifecycle;

struct Services {
  platform::shell::AppHandle& app;
  mdb::Databases& databases;
  application_settings::SettingsCell& settings;
  application_settings::SettingChanges& setting_changes;
  commands::CommandRegistry& commands;
  TaskPool& pool;
  Lifecycle& lifecycle;
  // Ends the event loop with exit status 0.
  std::function<void()> quit;
  // Quitting from the application's own interface: the BeforeQuit steps,
  // settings.json written, then the loop ends with status 0.
  std::function<void()> shutdown = {};
  // The update check: asks the configured update server and installs a
  // newer release (runtime/update_flow.h); blocks, so run it off the main
  // thread.
  std::function<sorvane::Result<void>()> check_for_updates = {};
  // What the memory relief reaches in the item index and the media
  // downloads (required: their owners bind them at install).
  MemoryReliefHooks memory_relief = {};
  // The launcher panel stopped being the key window: each subsystem that
  // lets go of something then adds its own subscriber.
  HookList<> launcher_focus_lost = {};
  // Opens the settings window (bound by the window layer's install).
  RequiredHook<std::function<void()>> open_settings_window{"open_settings_window"};
  // Reads the search mods from their folder again into the list search uses
  // (bound by their owner; every caller goes through this one hook). It
  // reports its own failures.
  RequiredHook<std::function<void()>> load_search_mods{"load_search_mods"};
  // Fetches the reminder lists and reminders and hands them to the launcher
  // page (bound by the reminders' owner). It reports its own failures.
  RequiredHook<std::function<void()>> load_reminders_in_background_impl{"load_reminders_in_background_impl"};
  // Reads the bookmarks of every enabled browser into the item index again
  // (bound by the integrations' install). It reports its own failures.
  RequiredHook<std::function<void()>> reindex_browsers{"reindex_browsers"};
  // Shows the launcher panel when hidden, hides it when shown (bound by the
  // launcher panel's install).
  RequiredHook<std::function<void(platform::shell::AppHandle&)>> toggle_launcher{"toggle_launcher"};
  // Places window "main" on the monitor the setting openPosition names and
  // shows it, after the caller's reply (posted to the main thread); bound by
  // the launcher panel's install (window/window.h).
  RequiredHook<std::function<void(platform::shell::AppHandle&)>> position_launcher{"position_launcher"};
  // Gives the focus back to the application in front once the launcher or
  // the in-app browser lets go of it; run on the blocking pool (bound by the
  // built-ins' install).
  RequiredHook<std::function<void()>> cede_control_task{"cede_control_task"};
  // Starts the system action of a built-in item (the item's members) as a
  // task on the pool and returns at once (bound by the built-ins' install).
  RequiredHook<std::function<void(nlohmann::json item)>> run_builtin_system_command{"run_builtin_system_command"};
  // Each subsystem's process state, made by its install
  // (runtime/owned_state.h).
  OwnedState state = {};
};

// The program's one Services, once the setup has built it (null before):
// for the callbacks that reach the program without carrying it (the shell's
// C callbacks, the second-instance forwarder).
Services* program_services();
void publish_program_services(Services& services);

}  // namespace runtime

#pragma once
// Services: what the setup hands to every subsystem's install function
// (install_<subsystem>(Services&)). Built once by the setup; a subsystem
// binds its page commands into `commands`, subscribes to its settings keys
// in `setting_changes`, adds its start and stop steps to `lifecycle` and
// opens its tables in `databases`. Tests build one from fakes.
//
// The members are references to objects that live as long as the program;
// nothing here owns them.
#include <functional>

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
  // Opens the settings window; filled in by the window layer's install.
  std::function<void()> open_settings_window;
  // Shows the launcher panel when hidden, hides it when shown; filled in by
  // the launcher panel's install.
  std::function<void(platform::shell::AppHandle&)> toggle_launcher;
  // Places window "main" on the monitor the setting openPosition names and
  // shows it, after the caller's reply (posted to the main thread); filled in
  // by the launcher panel's install.
  std::function<void(platform::shell::AppHandle&)> position_launcher{};
};

}  // namespace runtime

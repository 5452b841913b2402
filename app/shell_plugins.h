#pragma once
// The shell plug-ins the application registers, in the order the shell
// initialises them: single instance (a second launch calls
// on_second_instance), dialog, opener, process, drag, deep-link (the
// configured scheme), nspanel, fs, autostart (the login item starts the
// program with "--autostart"), and the updater last (the configured endpoint,
// key and version).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "platform/shell/plugin.h"
#include "platform/shell/plugins/updater.h"

namespace app {

// What a test changes about the plug-ins; the program leaves all defaults.
struct ShellPluginSettings {
  // The single-instance socket; default: the user's runtime folder's.
  std::optional<std::filesystem::path> instance_socket = {};
  // This launch's arguments after the program name; default: the process's.
  std::optional<std::vector<std::string>> launch_args = {};
  // Make the program the handler of its URL scheme at start (a desktop entry
  // and xdg-mime); tests switch it off to leave the user's settings alone.
  bool register_url_scheme = true;
};

// The names of the nine plug-ins registered before the updater, in order.
std::vector<std::string> shell_plugin_names();

// Those nine, configured for this application.
std::vector<std::unique_ptr<platform::shell::Plugin>> make_shell_plugins(const config::AppContext& context,
                                                                         const ShellPluginSettings& settings = {});

// The updater's settings from the configuration: the endpoints, the public
// key, the version, this build's architecture; the install folder is the
// running program's.
platform::shell::plugins::UpdaterConfig updater_config(const config::AppContext& context);

// The updater with `config` (see updater_config), registered after the command
// handler and the setup.
std::unique_ptr<platform::shell::Plugin> make_updater_plugin(platform::shell::plugins::UpdaterConfig config);

}  // namespace app

#pragma once
// The shell plug-ins the application registers, in the order the shell
// initialises them: single instance (with the second-launch callback),
// dialog, opener, process, drag, deep-link, nspanel, fs, autostart (login
// item started with "--autostart"), and the updater last.
#include <memory>
#include <string>
#include <vector>

#include "platform/shell/plugin.h"

namespace app {

// The names of the nine plug-ins registered before the updater, in order.
std::vector<std::string> shell_plugin_names();

// Those nine, configured for this application.
std::vector<std::unique_ptr<platform::shell::Plugin>> make_shell_plugins();

// The updater, registered after the command handler and the setup.
std::unique_ptr<platform::shell::Plugin> make_updater_plugin();

}  // namespace app

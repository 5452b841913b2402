#pragma once
// Everything the shell needs before its event loop starts, gathered in the
// order the application hands it over: plug-ins (initialised in the order
// registered), managed state, the command handler, the setup routine, and the
// configuration (identity, windows, pages, asset scope, capability check).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell/events.h"
#include "platform/shell/invoke.h"
#include "platform/shell/page_protocol.h"
#include "platform/shell/plugin.h"
#include "platform/shell/state_registry.h"
#include "platform/shell/window_config.h"
#include "sorvane-common/result.h"

namespace platform::shell {

class AppHandle;

struct AppIdentity {
  std::string name;
  std::string version;
  std::string identifier;
};

// The folders the pages can ask for; the application fills them from the
// platform's path resolver.
struct ShellPaths {
  std::string app_data;
  std::string resource;
  std::string home;
  std::string temp;
};

// Runs once on the main thread after the configured windows exist and before
// the first run event. A failure stops the application.
using SetupRoutine = std::function<sorvane::Result<void>(AppHandle& app)>;

// Called on the main thread for every event of the loop, Ready first.
using RunEventCallback = std::function<void(AppHandle& app, const RunEvent& event)>;

struct AppBuilder {
  AppIdentity identity;
  ShellPaths paths;
  std::vector<WindowConfig> windows;  // created in this order
  PageResolver pages;
  // Asset-scope patterns with "$RESOURCE" and "$APPDATA"; none given means
  // the application's own folders (see AssetScope::add_application_folders).
  std::vector<std::string> asset_patterns;
  CapabilityCheck capability_check = refuse_all_plugin_calls;
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::shared_ptr<StateRegistry> state = std::make_shared<StateRegistry>();
  CommandHandler command_handler;
  SetupRoutine setup;
  // Lets WebKitWebDriver drive the web views (end-to-end tests).
  bool automation = false;

  AppBuilder& plugin(std::unique_ptr<Plugin> p) {
    plugins.push_back(std::move(p));
    return *this;
  }
  template <class T>
  AppBuilder& manage(T value) {
    state->manage(std::make_shared<T>(std::move(value)));
    return *this;
  }
  AppBuilder& invoke_handler(CommandHandler handler) {
    command_handler = std::move(handler);
    return *this;
  }
  AppBuilder& setup_routine(SetupRoutine routine) {
    setup = std::move(routine);
    return *this;
  }
};

}  // namespace platform::shell

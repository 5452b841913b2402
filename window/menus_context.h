#pragma once
// MenusContext: what the tray, the menu events, the application menu bar and
// the settings and first-run windows work on. The program has one (built by
// install_window over Services); tests build theirs from fakes.
//
// Everything here runs on the main thread, except the opener and the update
// check, which run on the pool.
#include <functional>
#include <iostream>
#include <ostream>
#include <string>

#include "platform/shell/app_handle.h"
#include "platform/shell/panels.h"
#include "platform/shell/window_config.h"
#include "platform/shell/window_keys.h"
#include "runtime/hooks.h"
#include "runtime/task_pool.h"
#include "sorvane-common/result.h"
#include "window/app_menu.h"
#include "window/window.h"

namespace window {

// The outside addresses of the tray's items (build settings).
struct MenuAddresses {
  std::string manual;
  std::string x;
  std::string discord;
};
MenuAddresses configured_menu_addresses();

// The settings window's record: "settings.html", 860 x 640 fixed.
platform::shell::WindowConfig settings_window_config();

struct MenusContext {
  platform::shell::AppHandle& app;
  platform::shell::Panels& panels;
  platform::shell::WindowKeys& keys;
  runtime::TaskPool& pool;
  WindowHooks& hooks;
  AppMenu& menu;
  // Services::toggle_launcher, Services::shutdown and the update check.
  std::function<void()> toggle_launcher;
  std::function<void()> shutdown;
  std::function<sorvane::Result<void>()> check_for_updates;
  // The settings window's save points and policy switch.
  std::function<void(const platform::shell::WindowEvent&)> settings_window_event;
  // Services::load_search_mods: run when the settings window is made.
  std::function<void()> load_search_mods;
  MenuAddresses addresses = configured_menu_addresses();
  // The system opener, found on PATH.
  std::string opener = "xdg-open";
  std::function<platform::shell::WindowConfig()> settings_window = settings_window_config;
  // Makes an ordinary item of the menu bar; empty: always made.
  std::function<sorvane::Result<MenuItem>(MenuItem)> make_menu_item = {};
  // Shows a window; empty: the shell's show (a window already destroyed
  // cannot be shown).
  std::function<sorvane::Result<void>(platform::shell::Window&)> show_window = {};
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;

  // Every menu event reaches each of these, in the order they were added.
  runtime::HookList<const std::string&> menu_listeners = {};
  // handle_menu_event joins the listeners with the first tray; main thread.
  bool tray_listener_attached = false;
};

// The program's context; stops the program before install_window.
MenusContext& program_menus();

}  // namespace window

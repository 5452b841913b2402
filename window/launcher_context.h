#pragma once
// LauncherContext: everything the launcher panel's code works on, handed to
// each of its functions. The program has one (install.cpp builds it from
// Services and the desktop's own facilities); tests build theirs from fakes.
//
// The state part (panel registry, last position, last monitor, listeners,
// the one-time menu clearances) lives as long as the context: for the
// program that is the process.
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "application_settings/application_settings.h"
#include "platform/front_window.h"
#include "platform/preview_panel.h"
#include "platform/screens.h"
#include "platform/shell/app_handle.h"
#include "platform/shell/panels.h"
#include "platform/shell/window_config.h"
#include "realms/realms.h"
#include "runtime/cells.h"
#include "runtime/hooks.h"
#include "runtime/renderer_action.h"
#include "runtime/task_pool.h"
#include "window/app_menu.h"
#include "window/tab_reader.h"
#include "window/window.h"

namespace window {

inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kBrowserLabel = "browser";

// The waits tests shrink.
struct Waits {
  std::chrono::microseconds before_placing{30'000};  // place_and_show_launcher, on the main thread
  std::chrono::microseconds before_unblock{50'000};  // unblock_revert, on the delivering thread
  std::chrono::microseconds before_hiding{100};      // hide_main_window_soon
  std::chrono::milliseconds active_realm{50};        // the active-realm slot's limit
  std::chrono::milliseconds default_realm{25};       // the default-realm slot's limit
  std::chrono::milliseconds settings_for_position{500};
  // The toggle's bounded waits for other programs and slots.
  std::chrono::milliseconds current_app{25};           // the front application's name
  std::chrono::milliseconds tab_url{120};              // the browser's tab address
  std::chrono::milliseconds trigger_active_realm{25};  // ACTIVE_REALM after a trigger
  std::chrono::microseconds before_shown_task{100};    // launcher_shown_task
};

// A window turned into the launcher panel.
struct Panel {
  std::string label;
  std::shared_ptr<platform::shell::Window> window;
};

struct LauncherState {
  std::mutex panels_mutex;
  std::map<std::string, Panel> panels;  // by label

  // The panel's top-left corner (left x, top y) in points, where it was
  // last placed or dragged.
  std::mutex position_mutex;
  std::optional<platform::Point> last_panel_position;

  std::mutex monitor_mutex;
  std::optional<std::string> last_monitor_name;

  // Main thread only.
  std::vector<platform::shell::AppHandle::ListenerId> listeners;
  bool terminate_cleared = false;
  bool hide_cleared = false;

  // The file preview (file_preview.h). The application that was in front
  // when a preview opened; main thread only.
  std::optional<platform::FrontApp> previous_app;
  // What the preview panel serves (file URLs) and whether it must read them
  // again.
  std::mutex preview_items_mutex;
  std::vector<std::string> preview_items;
  bool preview_reload_needed = false;
};

struct LauncherContext {
  platform::shell::AppHandle& app;
  platform::shell::Panels& panels;
  platform::Screens& screens;
  application_settings::SettingsCell& settings;
  runtime::TaskPool& pool;
  // Started on the pool when the panel loses the focus (each subsystem that
  // lets go of something adds its step).
  const runtime::HookList<>& release_launcher_state;
  WindowHooks& hooks;
  // Gives the focus back to the application in front (the program's
  // Services::cede_control_task); run on `pool`.
  const runtime::RequiredHook<std::function<void()>>& cede_control_task;
  realms::RealmSlot& active_realm;
  realms::RealmSlot& default_realm;
  AppMenu& menu;
  // Starts the task that sends a realm's theme to the launcher page.
  std::function<void(std::string realm_id)> apply_realm_theme;
  // The window "main" built when the configuration made none.
  std::function<platform::shell::WindowConfig()> fallback_window;
  // The panel's flags (window.h); the program's live in its Services.
  LauncherFlags& flags;
  // Sends a renderer action without data to window "main"; empty: through
  // the shell (runtime::serialize_renderer_action).
  std::function<sorvane::Result<void>(const std::string& act)> emit_renderer_action = {};
  Waits waits = {};
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
  LauncherState state = {};
  // The desktop's front window (none: nothing is ever in front) and its file
  // preview panel (none, or none returned: the panel is unavailable).
  platform::FrontWindows* front = nullptr;
  std::function<platform::PreviewPanel*()> preview_panel = {};
  // The front application's name and the front tab's address (required by
  // the toggle).
  runtime::TextCell* current_app = nullptr;
  runtime::TextCell* current_url = nullptr;
  // Where the toggle has the tab address read (through hooks.active_tab_url).
  std::shared_ptr<TabReader> tab_reader =
      std::make_shared<TabReader>([&hooks = hooks](const std::string& app) { return hooks.active_tab_url.get()(app); });
};

// `act` (data null) to window "main".
inline sorvane::Result<void> emit_act(LauncherContext& context, const std::string& act) {
  if (context.emit_renderer_action) return context.emit_renderer_action(act);
  return runtime::serialize_renderer_action(context.app, act);
}

}  // namespace window

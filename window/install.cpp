#include <atomic>
#include <utility>

#include "application_settings/application_settings.h"
#include "config/config.h"
#include "platform/front_window.h"
#include "platform/preview_panel.h"
#include "platform/screens.h"
#include "platform/shell/panels.h"
#include "realms/realms.h"
#include "runtime/app_handle_cell.h"
#include "runtime/cells.h"
#include "runtime/fatal.h"
#include "runtime/launcher_toggle.h"
#include "window/app_menu.h"
#include "window/file_preview.h"
#include "window/floating_panel.h"
#include "window/launcher_actions.h"
#include "window/launcher_context.h"
#include "window/launcher_panel.h"
#include "window/panel_commands.h"
#include "window/panel_show.h"
#include "window/placement.h"
#include "window/realm_slots.h"
#include "window/window.h"

namespace window {
namespace {

std::atomic<LauncherContext*> g_program{nullptr};

LauncherContext& program() {
  auto* context = g_program.load(std::memory_order_acquire);
  if (!context) runtime::fatal("the launcher panel is used before install_window");
  return *context;
}

}  // namespace

WindowHooks& window_hooks() {
  static auto* hooks = new WindowHooks();
  return *hooks;
}

void install_window(runtime::Services& services) {
  // Lives for the process: the panel's listeners and delegate hold it.
  auto* context = new LauncherContext{
      services.app,
      platform::shell::desktop_panels(),
      platform::desktop_screens(),
      services.settings,
      services.pool,
      services.launcher_focus_lost,
      window_hooks(),
      realms::ACTIVE_REALM,
      realms::DEFAULT_REALM,
      application_menu(),
      [&pool = services.pool](std::string realm_id) {
        application_settings::start_apply_realm_theme(pool, std::move(realm_id));
      },
      [] { return config::launcher_window(); },
  };
  context->front = &platform::desktop_front_windows();
  context->preview_panel = [] { return platform::desktop_preview_panel(); };
  g_program.store(context, std::memory_order_release);
  bind_panel_commands(services.commands, *context);
  bind_launcher_actions(services.commands, *context);
  bind_preview_commands(services.commands, *context);
  services.position_launcher = [context](platform::shell::AppHandle&) { position_launcher(*context); };
  services.toggle_launcher.bind(runtime::toggle_main_window);
  services.open_settings_window.bind(show_settings_window);
}

void show_settings_window() {
  if (runtime::ONBOARDING_IN_PROGRESS.load(std::memory_order_acquire)) return;
  auto* app = runtime::app_handle();
  if (!app) return;
  if (auto window = app->window("settings")) {
    window->show();
    window->focus();
  }
}

void make_floating_panel(platform::shell::AppHandle& app, const platform::shell::Window& window) {
  window::make_floating_panel(platform::shell::desktop_panels(), app, window);
}
void close_quicklook_panel(bool restore_previous) { window::close_quicklook_panel(program(), restore_previous); }
void reactivate_previous_app() { window::reactivate_previous_app(program()); }
void create_main_panel(bool show_now) { window::create_main_panel(program(), show_now); }
bool show_main_panel() { return show_panel(program()); }
void set_active_realm(std::string realm_id) { window::set_active_realm(program(), std::move(realm_id)); }
void restore_default_realm() { window::restore_default_realm(program()); }
void set_main_panel_height(double height) { window::set_main_panel_height(program(), height); }
void hide_main_window_soon() { window::hide_main_window_soon(program()); }
std::optional<platform::MonitorInfo> monitor_for_open_position() { return window::monitor_for_open_position(program()); }
std::optional<platform::MonitorInfo> primary_monitor() { return window::primary_monitor(program()); }
sorvane::Result<void> place_window_on_mouse_screen(platform::shell::Window& window,
                                                   const std::optional<platform::MonitorInfo>& monitor) {
  return window::place_window_on_mouse_screen(program(), window, monitor);
}

}  // namespace window

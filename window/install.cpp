/*
 * Builds the long-lived contexts of the launcher panel and the menus, binds the commands and
 * service callbacks that act on them, and offers context-free functions to the rest of the
 * program. install_window has to run first: it makes the shared flags and the context cells in the
 * Services' state, publishes the launcher context, binds its commands, and then has install_menus
 * do the same for the menus. After that a call such as toggle_launcher() goes through program() to
 * the stored pointer and on to the overload that takes a context. A lookup that finds no context
 * goes to runtime::fatal. shortcut_actions builds the table of callbacks for the shortcut handler,
 * several of which lead back to these functions.
 */
#include <atomic>
#include <iostream>
#include <utility>

#include "application_settings/application_settings.h"
#include "clipboard/clipboard.h"
#include "config/config.h"
#include "custom_commands/custom_commands.h"
#include "integrations/integrations.h"
#include "items/items.h"
#include "platform/front_window.h"
#include "platform/paths.h"
#include "platform/preview_panel.h"
#include "platform/screens.h"
#include "platform/shell/panels.h"
#include "platform/shell/window_keys.h"
#include "realms/realms.h"
#include "runtime/app_handle_cell.h"
#include "runtime/cells.h"
#include "runtime/fatal.h"
#include "runtime/launcher_toggle.h"
#include "runtime/lifecycle.h"
#include "runtime/renderer_action.h"
#include "runtime/services.h"
#include "runtime/task_pool.h"
#include "search/search.h"
#include "settings/settings.h"
#include "shortcut_handler/shortcut_handler.h"
#include "window/app_menu.h"
#include "window/app_menu_bar.h"
#include "window/app_trigger.h"
#include "window/file_preview.h"
#include "window/floating_panel.h"
#include "window/instant_send_pasteboard.h"
#include "window/launcher_actions.h"
#include "window/launcher_context.h"
#include "window/launcher_panel.h"
#include "window/launcher_toggle.h"
#include "window/menu_events.h"
#include "window/menus_context.h"
#include "window/panel_commands.h"
#include "window/panel_show.h"
#include "window/placement.h"
#include "window/realm_slots.h"
#include "window/settings_windows.h"
#include "window/shortcut_actions.h"
#include "window/tray_menu.h"
#include "window/window.h"

namespace window {
namespace {

// The launcher panel's and the menus' contexts, made by install_window in
// its Services' state: the functions that act on the program's panel find
// them through the program's Services.
struct WindowContexts {
  // Null until install_window stores the finished context. The release store pairs with the
  // acquire load in program(), so a thread that sees the pointer also sees the fields that were
  // set before it.
  std::atomic<LauncherContext*> launcher{nullptr};
  // Filled by install_menus, later than launcher: between the two stores the launcher functions
  // work while program_menus() still ends in the fatal message.
  std::atomic<MenusContext*> menus{nullptr};
};

// Null when the program has no Services yet. Both callers treat that like a context not stored
// yet, so one message covers both cases.
WindowContexts* program_window_contexts() {
  auto* services = runtime::program_services();
  return services ? &services->state.get<WindowContexts>() : nullptr;
}

// The reference may be kept: the context comes from a plain new in install_window and is not
// deleted here.
LauncherContext& program() {
  auto* contexts = program_window_contexts();
  auto* context = contexts ? contexts->launcher.load(std::memory_order_acquire) : nullptr;
  if (!context) runtime::fatal("the launcher panel is used before install_window");
  return *context;
}

// The tray, the menus and the settings and first-run windows.
void install_menus(runtime::Services& services) {
  // Lives for the process: the tray, the windows' handlers and keys hold it.
  auto* menus = new MenusContext{
      .app = services.app,
      .panels = platform::shell::desktop_panels(),
      .keys = platform::shell::desktop_window_keys(),
      .pool = services.pool,
      .hooks = window_hooks(),
      .menu = application_menu(),
      .toggle_launcher = [&services] { services.toggle_launcher.get()(services.app); },
      .shutdown = [&services] { services.shutdown(); },
      .check_for_updates = [&services] { return services.check_for_updates(); },
      .settings_window_event =
          [&settings = services.settings,
           &disengaged = shortcut_handler::shortcut_handler_state(services).chords_disengaged](
              const platform::shell::WindowEvent& event) {
            // Passes the addresses of the live settings and of the chord flag, so the handler
            // works on their present values and not on copies taken at install time.
            settings::on_settings_window_event(event, {.cell = &settings, .chords_disengaged = &disengaged});
          },
      .load_search_mods = [&services] { services.load_search_mods.get()(); },
  };
  // This store serves program_menus(). The callbacks bound below capture the pointer itself and do
  // not depend on the lookup.
  services.state.get<WindowContexts>().menus.store(menus, std::memory_order_release);
  // The menu bar's "Settings..." opens the settings window with or without
  // a tray.
  menus->menu_listeners.add("settings_menu_listener",
                            [&services](const std::string& id) { settings::on_app_menu_event(services, id); });
  // The pointer is captured by value; a reference to the local variable would dangle once
  // install_menus returns.
  services.open_settings_window.bind([menus] { window::open_settings_window(*menus); });
  // The handler takes the whole request and moves it on, so the reply is up to open_external_link
  // and does not come from a return value here.
  services.commands.bind<commands::args::OpenExternalLink>(
      [menus](commands::CommandRequest request, const commands::args::OpenExternalLink& args) {
        open_external_link(std::move(request), args, *menus);
      });
  settings::subscribe_tray_icon(services.setting_changes, &services.app,
                                settings::shell_tray_icon([menus](platform::shell::AppHandle&) {
                                  // The shortcut is loaded at each build and not once at install,
                                  // so a tray built again later carries the shortcut stored by
                                  // then.
                                  return window::build_tray(*menus, window::load_launcher_shortcut());
                                }));
}

}  // namespace

// The callbacks keep references into services, which must outlive the returned table. The window
// functions look their context up when they are called, but the address of preview_open is taken
// here, from the LauncherFlags that install_window makes, so install_window comes first.
shortcut_handler::ShortcutActions shortcut_actions(runtime::Services& services) {
  shortcut_handler::ShortcutActions actions;
  actions.toggle_launcher = [] { window::toggle_launcher(); };
  actions.toggle_launcher_plain = [] { window::toggle_launcher_plain(); };
  actions.mode_shortcut_action = [](std::string_view view) { window::mode_shortcut_action(view); };
  actions.instant_send_capture = [] { window::instant_send_capture(); };
  actions.activate_custom_command = [](const std::string& id) {
    window::activate_custom_command_via_shortcut_impl(id);
  };
  // Posted to the main thread, so the shortcut's caller goes on without waiting for the panel. The
  // false means that the previous application is not brought back.
  actions.close_preview = [&app = services.app] { app.post_to_main([] { window::close_quicklook_panel(false); }); };
  actions.set_active_realm = [](std::string id) { window::set_active_realm(std::move(id)); };
  actions.main_window_visible = [] { return window::main_window_visible(); };
  actions.hide_main_window = [] { window::hide_main_window(); };
  // The caller's limit is passed on to the cell, so the caller decides how long it is ready to
  // wait for the realm.
  actions.active_realm = [](std::chrono::milliseconds limit) { return realms::ACTIVE_REALM.try_get(limit); };
  actions.update_setting = [&services](const std::string& key, nlohmann::json value) {
    // The reply is not needed: a refused change keeps the old setting.
    (void)settings::update_app_setting_impl(
        key, value, settings::SettingUpdate{services.setting_changes, &services.app, services.settings});
  };
  auto& clipboard = clipboard::clipboard_state(services);
  // A pointer to the live flag: a later change of the history setting is seen without building the
  // table again.
  actions.clipboard_history_on = &clipboard.history_on;
  actions.arm_instant_send = [&clipboard] { clipboard.instant_send_armed_at.record(); };
  actions.realm_object = [&realm_db = services.databases.realm](const std::string& id,
                                                                std::chrono::milliseconds limit) {
    return shortcut_handler::read_realm_object(realm_db, id, limit);
  };
  // The realm is moved into the callback's argument and then into the task, so the task owns its
  // JSON after the callback has returned. The event is sent from the pool, not from the shortcut's
  // thread.
  actions.emit_activate_realm = [&app = services.app, &pool = services.pool](nlohmann::json realm) {
    pool.spawn([&app, realm = std::move(realm)] {
      app.emit(runtime::kRendererActionEvent, runtime::to_json({"activate_realm", realm}));
    });
  };
  actions.front = &platform::desktop_front_windows();
  actions.launch_application = shortcut_handler::launch_application_by_id;
  actions.commands_dir = [] { return platform::paths().resolve(platform::Folder::AppData, "commands"); };
  // Picks the text whose parameters matter: mode "shell" gives the shell text and "script" gives
  // the template. Another mode is no error but a success with default CommandParameters; only a
  // text that does not parse gives an error, passed on as it is.
  actions.parse_custom_command = [](const std::string& text) -> sorvane::Result<shortcut_handler::CommandParameters> {
    auto command = custom_commands::parse_custom_command(text);
    if (!command) return sorvane::err(command.error());
    const auto& execution = command->execution;
    if (execution.mode == "shell") return shortcut_handler::CommandParameters{execution.shell};
    if (execution.mode == "script") return shortcut_handler::CommandParameters{execution.template_};
    return shortcut_handler::CommandParameters{};
  };
  // From a shortcut a command runs without parameter values.
  actions.start_custom_command = [](const std::string& id) { custom_commands::start_custom_command(id, std::nullopt); };
  actions.reindex_in_progress = &items::item_index_cells().reindex_in_progress;
  actions.preview_open = &launcher_flags(services).preview_open;
  return actions;
}

namespace {

// The launcher's own steps: the trigger realm of an application (read from
// the realm database) and the pasteboard side of instant send.
void set_own_launcher_steps(WindowHooks& hooks, runtime::Services& services) {
  hooks.app_trigger_realm = [&realm_db = services.databases.realm](const std::string& app_id) {
    return app_trigger_realm(realm_db, app_id);
  };
  // The lambdas are needed because these functions have default arguments, which are not part of a
  // function's type: a bare stash_pasteboard would still ask for its pasteboard. keep_selection
  // takes just the text and can be assigned directly.
  hooks.stash_clipboard = [] { return stash_pasteboard(); };
  hooks.send_copy_chord = [] { return send_copy_keystroke(); };
  hooks.read_pasteboard_text = [] { return read_pasteboard_text(); };
  hooks.store_selection = keep_selection;
}

}  // namespace

// The menus' counterpart of program(). It works only from install_menus on, which install_window
// calls after the launcher's own commands are bound.
MenusContext& program_menus() {
  auto* contexts = program_window_contexts();
  auto* context = contexts ? contexts->menus.load(std::memory_order_acquire) : nullptr;
  if (!context) runtime::fatal("the menus are used before install_window");
  return *context;
}

// Made at the first call and not deleted, so the reference stays good while static objects are
// destroyed at exit. Each call returns the same object.
WindowHooks& window_hooks() {
  static auto* hooks = new WindowHooks();
  return *hooks;
}

// Finds the object that install_window made, so flags changed through this reference are the
// launcher's own.
LauncherFlags& launcher_flags(runtime::Services& services) { return services.state.get<LauncherFlags>(); }

// The order matters: the flags and the context cells are made first because other functions here
// only look them up, the launcher context is completed before it is published, and the commands
// are bound to it after that. The menus and the launcher's own hook steps come last.
void install_window(runtime::Services& services) {
  auto& flags = services.state.make<LauncherFlags>();
  auto& contexts = services.state.make<WindowContexts>();
  // Lives for the process: the panel's listeners and delegate hold it.
  auto* context = new LauncherContext{
      services.app,
      platform::shell::desktop_panels(),
      platform::desktop_screens(),
      services.settings,
      services.pool,
      services.launcher_focus_lost,
      window_hooks(),
      services.cede_control_task,
      realms::ACTIVE_REALM,
      realms::DEFAULT_REALM,
      application_menu(),
      [&pool = services.pool,
       sources = application_settings::RealmThemeSources{&services.databases.realm, &services.app}](
          std::string realm_id) { application_settings::start_apply_realm_theme(pool, std::move(realm_id), sources); },
      [] { return config::launcher_window(); },
      flags,
  };
  // This and the next three fields are set before the store below, since whoever loads the pointer
  // may use them at once.
  context->front = &platform::desktop_front_windows();
  context->current_app = &clipboard::clipboard_state(services).front_app;
  context->current_url = &runtime::CURRENT_URL;
  // A callable and not a pointer, so the preview panel is asked for at each use and not at install
  // time.
  context->preview_panel = [] { return platform::desktop_preview_panel(); };
  contexts.launcher.store(context, std::memory_order_release);
  bind_panel_commands(services.commands, *context);
  bind_launcher_actions(services.commands, *context);
  bind_preview_commands(services.commands, *context);
  // The handle that comes with the call is ignored. The lambda holds the context pointer, so it
  // needs no lookup through program().
  services.position_launcher.bind([context](platform::shell::AppHandle&) { position_launcher(*context); });
  services.toggle_launcher.bind([context](platform::shell::AppHandle&) { window::toggle_launcher(*context); });
  install_menus(services);
  set_own_launcher_steps(window_hooks(), services);
}

// From here on the functions without a context forward to the overloads that take one; the
// argument alone selects the overload, so dropping it would make the function call itself.
void open_settings_window() { window::open_settings_window(program_menus()); }
void update_tray_launcher_accelerator() { window::update_tray_launcher_accelerator(program_menus()); }
void open_onboarding_window() { window::open_onboarding_window(program_menus()); }
void build_app_menu_bar() { window::build_app_menu_bar(program_menus()); }
sorvane::Result<void> build_tray(const std::optional<std::string>& accelerator) {
  return window::build_tray(program_menus(), accelerator);
}
void deliver_menu_event(const std::string& id) { window::deliver_menu_event(program_menus(), id); }
void open_with_system_opener(std::string_view target) { window::open_with_system_opener(program_menus(), target); }

// Needs no context, only the desktop's panels, so it does not depend on install_window having run.
void make_floating_panel(platform::shell::AppHandle& app, const platform::shell::Window& window) {
  window::make_floating_panel(platform::shell::desktop_panels(), app, window);
}
void close_quicklook_panel(bool restore_previous) { window::close_quicklook_panel(program(), restore_previous); }
void reactivate_previous_app() { window::reactivate_previous_app(program()); }
void create_main_panel(bool show_now) { window::create_main_panel(program(), show_now); }
void toggle_launcher() { window::toggle_launcher(program()); }
void toggle_launcher_plain() { window::toggle_launcher_plain(program()); }
// A view without a shortcut row is ignored, and in that case program() is not called either.
void mode_shortcut_action(std::string_view view) {
  if (const auto* row = view_shortcut(view)) window::mode_shortcut_action(program(), *row);
}
void instant_send_capture() { window::instant_send_capture(program()); }
void activate_custom_command_via_shortcut_impl(const std::string& id) {
  window::activate_custom_command_via_shortcut_impl(program(), id);
}
// Three answers: no value when window "main" does not exist, false when it is hidden, true when it
// is visible. Callers should not read a missing value as hidden.
std::optional<bool> main_window_visible() {
  auto main = program().app.window(kMainLabel);
  if (!main) return std::nullopt;
  return main->is_visible();
}
// Does nothing when window "main" does not exist, but still needs the launcher context to look for
// it.
void hide_main_window() {
  if (auto main = program().app.window(kMainLabel)) main->hide();
}
bool show_main_panel() { return show_panel(program()); }
void set_active_realm(std::string realm_id) { window::set_active_realm(program(), std::move(realm_id)); }
void restore_default_realm() { window::restore_default_realm(program()); }
void set_main_panel_height(double height) { window::set_main_panel_height(program(), height); }
void hide_main_window_soon() { window::hide_main_window_soon(program()); }
std::optional<platform::MonitorInfo> monitor_for_open_position() {
  return window::monitor_for_open_position(program());
}
std::optional<platform::MonitorInfo> primary_monitor() { return window::primary_monitor(program()); }
sorvane::Result<void> place_window_on_mouse_screen(platform::shell::Window& window,
                                                   const std::optional<platform::MonitorInfo>& monitor) {
  return window::place_window_on_mouse_screen(program(), window, monitor);
}

}  // namespace window

#pragma once
// The windows subsystem: the launcher panel (window "main") as a floating
// panel that hides when it loses the focus, its placement on the monitors,
// the active-realm slots' operations, and the page commands that steer the
// panel around dialogs and resets.
//
// The functions below act on the program's launcher panel, which
// install_window sets up; called before it, they stop the program
// (runtime::fatal): that is a fault of the program's assembly.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/screens.h"
#include "platform/shell/app_handle.h"
#include "platform/shell/window.h"
#include "runtime/hooks.h"
#include "runtime/services.h"
#include "shortcut_handler/shortcut_handler.h"
#include "sorvane-common/result.h"

namespace window {

// What the launcher panel asks of other subsystems (bound by the program's
// wiring, app/), and its own steps that tests replace.
struct WindowHooks {
  // Empties the search mod's kept output and clears its shown flag, once
  // the search-mod store exists (search); any thread, it waits for nothing
  // but the store's own lock.
  runtime::RequiredHook<std::function<void()>> clear_search_mod_output{"clear_search_mod_output"};
  // Closes the in-app browser window (integrations).
  runtime::RequiredHook<std::function<void()>> close_in_app_browser{"close_in_app_browser"};
  // The launcher panel became the key window (the focus refresh); runs on
  // the main thread.
  runtime::HookList<> launcher_focused;

  // What the launcher toggle asks of the realms. normalize_trigger_url: an
  // address as website triggers are matched against it. match_website_trigger: the
  // realm of the first website trigger matching a normalised address.
  // emit_deactivate_realm and emit_apply_theme: the launcher leaves its
  // realm. apply_default_realm_theme (a blocking task): the default realm's
  // theme to the page, the built-in one of the given darkness without one.
  runtime::RequiredHook<std::function<std::string(const std::string& url)>> normalize_trigger_url{
      "normalize_trigger_url"};
  runtime::RequiredHook<std::function<std::optional<std::string>(const std::string& normalized_url)>>
      match_website_trigger{"match_website_trigger"};
  runtime::RequiredHook<std::function<void()>> emit_deactivate_realm{"emit_deactivate_realm"};
  runtime::RequiredHook<std::function<void()>> emit_apply_theme{"emit_apply_theme"};
  runtime::RequiredHook<std::function<void(bool dark)>> apply_default_realm_theme{"apply_default_realm_theme"};

  // The browsers (integrations). browser_app_names: whether the front tab's
  // address of the application so named can be read. active_tab_url: that
  // address, none when the browser gives none; it may take as long as the
  // browser takes (the toggle bounds its wait).
  runtime::RequiredHook<std::function<bool(const std::string& app_name)>> browser_app_names{"browser_app_names"};
  runtime::RequiredHook<std::function<std::optional<std::string>(const std::string& app_name)>> active_tab_url{
      "active_tab_url"};

  // A custom command as the launcher page opens it (custom commands): the
  // reply {"success": true, "command", "full_icon_path"} or {"success":
  // false, "message"}.
  runtime::RequiredHook<std::function<nlohmann::json(const std::string& id)>> get_custom_command_by_id{
      "get_custom_command_by_id"};

  // The launcher's own steps, plain functions install_window sets (tests
  // give recorders). app_trigger_realm: the realm whose "app" trigger names
  // the application id, none without one (or without a realm database).
  // The pasteboard side of instant send: stash_clipboard: the pasteboard
  // saved under the pasteboard lock; an error text when that failed.
  // send_copy_chord: the copy keystroke to the front application; false
  // when no key could be made. read_pasteboard_text: the pasteboard's text
  // afterwards. store_selection: that text kept as the stash's selection
  // ({"type": "text", "data": <text>}).
  std::function<std::optional<std::string>(const std::string& app_id)> app_trigger_realm;
  std::function<std::optional<std::string>()> stash_clipboard;
  std::function<bool()> send_copy_chord;
  std::function<sorvane::Result<std::string>()> read_pasteboard_text;
  std::function<void(std::string text)> store_selection;
};

// The program's hooks.
WindowHooks& window_hooks();

// The launcher toggle and what the fired shortcuts ask of the launcher.
// Main thread; each does nothing while the first run is on.
//
// toggle_launcher: shows the launcher when hidden and hides it when shown,
// after choosing its realm (an application or website trigger, else the
// default realm); toggle_launcher_plain: the same without the realm choice.
void toggle_launcher();
void toggle_launcher_plain();
// The launcher in one of its views ("emoji-picker", "color-picker",
// "vantrel-notes", "clipboard-manager", "audio-devices"): opened in it, or
// hidden when it already shows it; another name does nothing.
void mode_shortcut_action(std::string_view view);
// Instant send: "instant-send" to a visible launcher; otherwise the
// pasteboard stashed and the front application's selection copied.
void instant_send_capture();
// The custom command `id` opened in the launcher for its parameters (the
// launcher shown first when hidden).
void activate_custom_command_via_shortcut_impl(const std::string& id);
// Whether window "main" is visible; none without it.
std::optional<bool> main_window_visible();
// Window "main" hidden through the shell; nothing without it.
void hide_main_window();

// The launcher panel's flags, made by install_window and kept in the
// Services (runtime/owned_state.h); the subsystems below the window layer
// reach them through the functions the program's wiring hands their
// contexts. Release stores, acquire loads.
//   ui_mounted      the launcher page has mounted; set by the post-mount start
//   reloaded        the memory relief reloaded the launcher page and nobody
//                   has cleared it since (the panel clears it when it stops
//                   being the key window)
//   vanishable      the panel hides itself when it loses the focus; true at
//                   start, the dialog commands and the end of the first run
//                   clear it, the launcher page sets it again
//   preview_open    a file preview the launcher opened is on screen; losing
//                   the focus then brings the launcher back to the front
//   browser_open    the in-app browser window is open; the launcher then
//                   neither hides nor releases its state on focus loss
//   revert_blocked  the page asked that the launcher not be reset to its
//                   root view (pop_to_root_search and the forced mode change
//                   do nothing while it is set)
//   restore_default_realm_pending  the launcher left its realm: the next
//                   focus loss restores the default realm and resets the page
//   cede_focus_pending  the in-app browser closed: the focus goes back to
//                   the front application when the launcher is next hidden
struct LauncherFlags {
  std::atomic<bool> ui_mounted{false};
  std::atomic<bool> reloaded{false};
  std::atomic<bool> vanishable{true};
  std::atomic<bool> preview_open{false};
  std::atomic<bool> browser_open{false};
  std::atomic<bool> revert_blocked{false};
  std::atomic<bool> restore_default_realm_pending{false};
  std::atomic<bool> cede_focus_pending{false};
};

// The flags install_window made in `services`; stops the program before it.
LauncherFlags& launcher_flags(runtime::Services& services);

// Binds the panel commands, the window actions, the file preview's
// commands, "open_external_link", the launcher placement into
// services.position_launcher, the launcher toggle into
// services.toggle_launcher, open_settings_window into
// services.open_settings_window, the tray to the setting menuBarIcon, the
// settings listener of the menu events, the launcher's own steps (see
// WindowHooks), and, at Ready once the first run is complete, the launcher
// panel (made hidden).
void install_window(runtime::Services& services);

// What a fired shortcut does (shortcut_handler::dispatch_shortcut) over the
// program's launcher, settings, realms, clipboard, custom commands and
// desktop.
shortcut_handler::ShortcutActions shortcut_actions(runtime::Services& services);
// Main thread. The tray menu's Open item follows the launcher shortcut.
void update_tray_launcher_accelerator();

// Main thread. The settings window made or brought forward (see
// window/settings_windows.h); during the first run only a line.
void open_settings_window();
// Main thread. The first-run window shown; a close request hides it.
void open_onboarding_window();
// Main thread, once per process at Ready: the application menu bar.
void build_app_menu_bar();
// The tray icon with its menu; `accelerator` is the Open item's key
// (load_launcher_shortcut). The shell's refusal is the result; a missing
// tray image stops the program.
sorvane::Result<void> build_tray(const std::optional<std::string>& accelerator);
std::optional<std::string> load_launcher_shortcut();
// A menu event with `id` for every menu listener (main thread).
void deliver_menu_event(const std::string& id);
// Blocks until the system opener ends; run it off the main thread.
void open_with_system_opener(std::string_view target);

// Main thread. Turns window "main" into the launcher panel (building the
// window when the configuration did not); shown and focused under the
// pointer when `show_now`.
void create_main_panel(bool show_now);
// Main thread. The panel shown in front as the key window; false when there
// is no launcher panel.
bool show_main_panel();

// Main thread. `window` made a floating panel that never takes the focus
// (the toast window); nothing when it has no native window.
void make_floating_panel(platform::shell::AppHandle& app, const platform::shell::Window& window);

// Main thread. The file preview closed (preview_open cleared, vanishable
// set); with `restore_previous` the application that was in front when it
// opened gets the focus back.
void close_quicklook_panel(bool restore_previous);
// Main thread. The application recorded when a preview opened gets the
// focus back and is forgotten; nothing when none is recorded.
void reactivate_previous_app();

// Any thread. The launcher shows `realm_id`: recorded as the active realm
// (when its slot is had within 50 ms) and its theme sent to the page.
void set_active_realm(std::string realm_id);
// Any thread. The default realm, when there is one, becomes the active one.
void restore_default_realm();

// Any thread. Window "main" becomes 750 points wide and `height` high, its
// top edge kept (done on the main thread).
void set_main_panel_height(double height);
// A blocking task: window "main" hidden a moment later.
void hide_main_window_soon();

// The monitor the setting openPosition names ("cursor": the one under the
// pointer; otherwise the primary one); none without monitors.
std::optional<platform::MonitorInfo> monitor_for_open_position();
std::optional<platform::MonitorInfo> primary_monitor();
// Main thread. `window` centred on `monitor` (or the monitor under the
// pointer) with its top edge at 78 % of the visible height.
sorvane::Result<void> place_window_on_mouse_screen(platform::shell::Window& window,
                                                   const std::optional<platform::MonitorInfo>& monitor);

}  // namespace window

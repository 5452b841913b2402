#pragma once
// The in-app browser: window "browser", a web view over the launcher panel
// (window "main") that shows one outside page at a time, and the launcher's
// page commands about it and about the web search:
//
//   search_with_default_web_browser {searchQuery}  -> null; the search
//       address of the configured engine opened by the system's opener
//   browser_action {act}  -> null; "back", "forward", "reload" and "stop"
//       are the browser's web view's own navigation; without the window a
//       line says so
//
// The window is a child of "main": it stays above the panel, is made with
// the browser's user agent, and has neither the command bridge nor the
// application's page and asset schemes (an outside page must never reach
// them). It covers the panel but for a band of 70 points at the panel's top
// and 42 at its bottom. While it is open (the launcher flag browser_open) the panel
// is resizable, takes at least 750 x 440 points and the size the user last
// gave it with the browser (the setting vantrelBrowserSize), and is not
// kept above other windows. Every finished page load sends "web-finished"
// {"url", "favicon"} to the pages and gives the browser the focus.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "application_settings/application_settings.h"
#include "commands/commands.h"
#include "platform/screens.h"
#include "platform/shell/app_handle.h"
#include "runtime/hooks.h"
#include "runtime/task_pool.h"
#include "sorvane-common/result.h"

namespace integrations {

inline constexpr std::string_view kBrowserWindow = "browser";
inline constexpr std::string_view kBrowserUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.1.1 "
    "Safari/605.1.15";
inline constexpr std::string_view kWebFinishedEvent = "web-finished";

// What the browser asks of the window layer (bound by the program's wiring).
struct BrowserWindowHooks {
  // The system's opener on an address; waits for it (off the main thread).
  runtime::RequiredHook<std::function<void(const std::string& target)>> open_with_system_opener{
      "open_with_system_opener"};
  // The monitor the setting openPosition names.
  runtime::RequiredHook<std::function<std::optional<platform::MonitorInfo>()>> monitor_for_open_position{
      "monitor_for_open_position"};
  // Main thread: the window placed on the monitor as the launcher is.
  runtime::RequiredHook<std::function<sorvane::Result<void>(platform::shell::Window& window,
                                                            const std::optional<platform::MonitorInfo>& monitor)>>
      place_window_on_mouse_screen{"place_window_on_mouse_screen"};
  // The launcher panel's flags (any thread): the browser window is open (the
  // panel then neither hides nor lets go of its state on focus loss), and
  // the focus goes back to the front application when the panel next hides.
  runtime::RequiredHook<std::function<void(bool open)>> set_browser_open{"set_browser_open"};
  runtime::RequiredHook<std::function<void(bool pending)>> set_cede_focus_pending{"set_cede_focus_pending"};
};

BrowserWindowHooks& browser_window_hooks();

// Where the browser window goes over a launcher panel at `position` with
// `size`, both in device pixels at `scale` device pixels per point: 70 points
// below the panel's top edge, as wide, 112 points less high (logical
// points). None when the scale is not a finite number above 0.
struct BrowserFrame {
  platform::shell::Position position;
  platform::shell::Size size;
};
std::optional<BrowserFrame> browser_window_frame(double scale, platform::shell::Position position,
                                                 platform::shell::Size size);

// What the browser works with.
struct InAppBrowser {
  platform::shell::AppHandle& app;
  application_settings::SettingsCell& settings;
  BrowserWindowHooks& hooks;
  // Gives the focus back to the application in front (the program's
  // Services::cede_control_task); run through `spawn`.
  const runtime::RequiredHook<std::function<void()>>& cede_control_task;
  // The favicon look-up for an origin ("https://host"); may block.
  std::function<std::optional<std::string>(const std::string& origin)> favicon;
  // Where the favicon look-up and the closing job run.
  std::function<void(std::function<void()>)> spawn = runtime::run_on_blocking_pool;
  std::ostream* out = nullptr;  // standard output when null
};

// The program's: its application, settings, hooks and favicon service; used
// before the setup built the program's Services it stops (runtime::fatal).
InAppBrowser program_in_app_browser();

// Opens `address` (an http or https address; anything else is refused with a
// line) in window "browser": made over the launcher panel when there is
// none, after the panel is placed on the monitor the setting openPosition
// names; otherwise the page changes and the window stays where it is. The
// panel's limits and flags are set for the browser either way (see above).
// The window work runs on the main thread; browser_open is set at once.
void open_in_app_browser(const InAppBrowser& browser, const std::string& address);
void open_in_app_browser(const std::string& address);

// The browser window's page-load handler (main thread): at a finished load
// of an address with a host, "web-finished" {"url", "favicon"} is sent to
// every page from the blocking pool once the favicon look-up has answered
// ("" when it knows none), and the browser takes the focus. An address
// without a host (about:, data:) gets the line "No host was found for URL:
// ADDRESS" and no event.
void on_browser_page_loaded(const InAppBrowser& browser, const platform::shell::WindowEvent& event);

// Clears browser_open; with a browser window, closes it, keeps the panel
// above others again and, through a job on the blocking pool, makes the
// panel non-resizable, hides it and gives the focus back to the application
// in front (cede_focus_pending set meanwhile), then prints "Vantrel Browser
// closed". Without one nothing else happens.
void close_in_app_browser(const InAppBrowser& browser);
void close_in_app_browser();

// Binds browser_action over the windows of `app`.
void bind_browser_action_command(commands::CommandRegistry& registry, platform::shell::AppHandle& app,
                                 std::ostream* out = nullptr);

// Window "main" hidden; nothing without it.
void apply_main_window_action(platform::shell::AppHandle& app);
// The same on the program's application (nothing before it exists).
void apply_main_window_action();

// Binds search_with_default_web_browser: the address built from `settings`
// is handed to `open` through `spawn` (the opener may wait for the browser
// it starts), and the reply is null at once.
struct WebSearchCommandContext {
  application_settings::SettingsCell& settings;
  std::function<void(const std::string& address)> open;
  std::function<void(std::function<void()>)> spawn = runtime::run_on_blocking_pool;
};
void bind_web_search_command(commands::CommandRegistry& registry, WebSearchCommandContext context);

}  // namespace integrations

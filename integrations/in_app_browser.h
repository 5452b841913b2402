#pragma once
// The in-app browser: window "browser", a web view over the launcher panel
// (window "main") that shows one outside page at a time, and the launcher's
// page commands about it and about the web search:
//
//   search_with_default_web_browser {searchQuery}  -> null; the search
//       address of the configured engine opened by the system's opener
//   browser_action {act}  -> null; "back", "forward", "reload" and "stop"
//       run in the browser's page; without the window a line says so
//
// The window is a child of "main": it stays above the panel, is made with
// the browser's user agent, and has neither the command bridge nor the
// application's page and asset schemes (an outside page must never reach
// them). It covers the panel but for a band of 70 points at the panel's top
// and 42 at its bottom. While it is open (runtime::BROWSER_OPEN) the panel
// is resizable, takes at least 750 x 440 points and the size the user last
// gave it with the browser (the setting vantrelBrowserSize), and is not
// kept above other windows. Every finished page load sends "web-finished"
// {"url", "favicon"} to the pages and gives the browser the focus.
#include <functional>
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

// What the browser asks of the window layer, which binds them.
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
  // The focus back to the application in front (blocking pool).
  runtime::RequiredHook<std::function<void()>> cede_control_task{"cede_control_task"};
};

BrowserWindowHooks& browser_window_hooks();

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

#include "app/focus_refresh.h"

#include <ctime>
#include <memory>
#include <utility>

#include "clipboard/clipboard.h"
#include "items/items.h"
#include "platform/log.h"
#include "runtime/task_pool.h"
#include "shortcut_handler/shortcut_handler.h"
#include "window/window.h"

namespace app {

std::string utc_time_text(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[32];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buffer, n);
}

void on_launcher_focused(FocusDebounce& debounce, const FocusRefresh& refresh) {
  const auto now = refresh.monotonic_now();
  if (debounce.last && now - *debounce.last < debounce.interval) {
    platform::log_stream(platform::LogLevel::Debug, *refresh.out) << "<< BLOCKED >>" << std::endl;
    return;
  }
  debounce.last = now;
  platform::log_stream(platform::LogLevel::Debug, *refresh.out)
      << "Vantrel focused " << utc_time_text(refresh.wall_now()) << std::endl;
  refresh.spawn(refresh.refresh_dynamic_items);
}

void install_focus_refresh(runtime::Services& services) {
  FocusRefresh refresh;
  refresh.spawn = [&pool = services.pool](std::function<void()> task) { pool.spawn(std::move(task)); };
  refresh.refresh_dynamic_items = [&services, &front_app = clipboard::clipboard_state(services).front_app,
                                   &started = shortcut_handler::shortcut_handler_state(services).started] {
    auto pass = items::dynamic_items(services, items::item_index_cells());
    pass.current_app = &front_app;
    pass.shortcuts_started = &started;
    items::refresh_dynamic_items(pass);
  };
  window::window_hooks().launcher_focused.add(
      "focus refresh", [debounce = std::make_shared<FocusDebounce>(), refresh = std::move(refresh)] {
        on_launcher_focused(*debounce, refresh);
      });
}

}  // namespace app

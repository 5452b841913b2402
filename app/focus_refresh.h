#pragma once
// The focus refresh: each time the launcher panel becomes the key window,
// the items that describe the moment rather than the disk (running
// applications, the front application's menu items, notes, the reminders)
// are refreshed by a task on the blocking pool, at most once a second.
//
// Debug lines on standard output:
//   "Vantrel focused <UTC %Y-%m-%d %H:%M:%S>"   a refresh was started
//   "<< BLOCKED >>"                             too soon after the last one
//
// The interval is measured on a monotonic clock: a wall clock set back
// blocks nothing. Only the printed time is wall-clock time. The handler runs
// on the thread that delivers the panel's events (the main thread); the
// debounce state is touched only there.
#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>

#include "runtime/services.h"

namespace app {

struct FocusDebounce {
  // When the last refresh was started; none before the first.
  std::optional<std::chrono::steady_clock::time_point> last;
  std::chrono::milliseconds interval{1000};
};

struct FocusRefresh {
  std::function<std::chrono::steady_clock::time_point()> monotonic_now = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<std::chrono::system_clock::time_point()> wall_now = [] { return std::chrono::system_clock::now(); };
  // Hands the refresh to the blocking pool; nothing waits for it.
  std::function<void(std::function<void()>)> spawn;
  std::function<void()> refresh_dynamic_items;
  std::ostream* out = &std::cout;
};

// `when` in UTC as "%Y-%m-%d %H:%M:%S".
std::string utc_time_text(std::chrono::system_clock::time_point when);

// The handler of "main_panel_did_become_key" (its payload is not used).
void on_launcher_focused(FocusDebounce& debounce, const FocusRefresh& refresh);

// on_launcher_focused on the launcher panel's focus hook, refreshing the
// program's item index on services.pool.
void install_focus_refresh(runtime::Services& services);

}  // namespace app

/*
 * Works out the front application's name and offers it, with a browser's tab address, to two
 * shared cells. The window is resolved to a name first, then the url cell is handled, then the app
 * cell; the spawn function does all this on the pool.
 */
#include "realms/startup_probe.h"

#include <utility>

#include "platform/active_window_notices.h"
#include "runtime/required.h"
#include "runtime/task_pool.h"

namespace realms {

std::string front_app_name(const StartupProbe& probe) {
  auto& front = probe.front ? *probe.front : platform::desktop_front_windows();
  auto app = front.front();
  if (!app || app->app_class.empty()) return {};
  const auto dirs = probe.entry_dirs.empty() ? platform::desktop_entry_dirs() : probe.entry_dirs;
  if (!app->desktop_id.empty()) {
    const auto entries = platform::desktop_entry_facts(dirs);
    for (const auto& entry : *entries) {
      // An id without a matching entry falls through to the lookup by class below.
      if (entry.id == app->desktop_id) return entry.name;
    }
  }
  // The class serves as the instance too.
  return platform::desktop_entry_name(app->app_class, app->app_class, dirs).value_or(app->app_class);
}

void probe_startup_front_app(const StartupProbe& probe) {
  const std::string name = front_app_name(probe);
  auto& app = runtime::required(probe.app, "app");
  auto& tab_url = runtime::required(probe.url, "url");
  if (!name.empty() && probe.is_browser && probe.is_browser(name) && !tab_url.created()) {
    auto url = probe.active_tab_url ? probe.active_tab_url(name) : std::nullopt;
    // Checked again because a notice may have filled the cell while the tab was being read.
    if (!tab_url.created()) tab_url.try_set(url.value_or(runtime::kUnknownText));
  }
  // An empty name is offered too when no application was found.
  if (!app.created()) app.try_set(name);
}

void spawn_startup_front_app_realm_check(runtime::TaskPool& pool, StartupProbe probe) {
  pool.spawn([probe = std::move(probe)] { probe_startup_front_app(probe); });
}

}  // namespace realms

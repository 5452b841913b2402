#pragma once
// The start-up probe: which application is in front when the program
// starts, so that the first opening of the launcher can evaluate its
// triggers before the front-application notices have reported.
//
// The front application is the desktop's front window (on X11 the root
// window's _NET_ACTIVE_WINDOW), named by its desktop entry's Name, else by
// its WM_CLASS class. The app cell takes the name, and for a browser whose
// tab can be read the url cell takes that tab's address ("unknown" when none
// comes back), each only when nobody has written it yet: the notices, when
// they were faster, win.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/front_window.h"
#include "runtime/cells.h"

namespace runtime {
class TaskPool;
}

namespace realms {

struct StartupProbe {
  platform::FrontWindows* front = nullptr;        // none: the desktop's
  std::vector<std::filesystem::path> entry_dirs;  // empty: the desktop entry folders
  std::function<bool(const std::string& app_name)> is_browser;
  std::function<std::optional<std::string>(const std::string& app_name)> active_tab_url;
  // The front application's name and its tab's address; both required.
  runtime::TextCell* app = nullptr;
  runtime::TextCell* url = nullptr;
};

// The front application's name; empty when nothing is in front.
std::string front_app_name(const StartupProbe& probe);

// The probe itself, on the calling thread.
void probe_startup_front_app(const StartupProbe& probe);

// The probe as a blocking task on `pool`; returns at once.
void spawn_startup_front_app_realm_check(runtime::TaskPool& pool, StartupProbe probe);

}  // namespace realms

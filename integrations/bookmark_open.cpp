/*
 * Picks one way to open an activated bookmark row and hands it to o.spawn as a task. The tasks
 * capture by value, so they do not depend on the caller's request or BookmarkOpening still
 * existing when they run.
 */
#include "integrations/bookmark_open.h"

#include <iostream>
#include <utility>

#include "integrations/browsers.h"
#include "integrations/request_members.h"
#include "runtime/task_pool.h"

namespace integrations {

void open_bookmark(const BookmarkOpening& o, const nlohmann::json& request) {
  const auto path = text_of(request, "path");
  if (!path) return;
  const auto source = text_of(request, "source_browser");
  // Without a "source_browser" app_name is empty; an empty optional equals neither name below, so
  // the row goes on to the Shift test.
  const auto app_name = source ? browser_app_name(*source) : std::nullopt;
  const bool shift = flag_of(request, "shiftKeyHeld");
  const BrowserControl control = o.control;

  if (auto current = text_of(request, "current_browser")) {
    o.spawn([control, current = *current, request, path = *path, shift] {
      open_in_current_browser(control, current, request, path, shift);
    });
  } else if (app_name == "Zen Browser" || app_name == "Firefox") {
    // These take no scripts: the browser gets the address when opened.
    o.spawn([control, name = *app_name, path = *path] { (void)control.opener.open_named(name, path); });
  } else if (shift) {
    o.spawn([control, request] {
      // The caller has already returned, so a failure can only be logged.
      if (auto set = set_active_tab_url(control, request); !set) std::cerr << set.error() << std::endl;
    });
  } else {
    o.spawn([control, request] { open_url_matching_tab(control, request); });
  }
}

void open_bookmark(const nlohmann::json& request) {
  open_bookmark(BookmarkOpening{program_browser_control(), runtime::run_on_blocking_pool}, request);
}

}  // namespace integrations

#pragma once
// Opening a bookmark result in a browser. The request is the launcher
// page's activated row; the members read:
//   "path"             the bookmark's address (without a text, nothing opens)
//   "source_browser"   the key of the browser it came from
//   "shiftKeyHeld"     the boolean true: into the front tab
//   "current_browser"  a browser key that the page wants instead
//
// A text "current_browser" wins: the bookmark goes to that browser
// (open_in_current_browser). Otherwise a Firefox or Zen bookmark opens in its
// own browser by name; any other goes into the front tab of Safari with
// Shift (set_active_tab_url), or to an open tab of the default browser that
// shows it, else a new one (open_url_matching_tab).
//
// Returns at once: the opening runs through `spawn`.
#include <functional>

#include <nlohmann/json.hpp>

#include "integrations/browser_control.h"

namespace integrations {

struct BookmarkOpening {
  BrowserControl control;
  std::function<void(std::function<void()>)> spawn;
};

void open_bookmark(const BookmarkOpening& opening, const nlohmann::json& request);

// The same with the program's browser control, on the blocking pool.
void open_bookmark(const nlohmann::json& request);

}  // namespace integrations

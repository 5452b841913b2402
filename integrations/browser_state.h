#pragma once
// The open tabs of the browsers on this desktop, read from what the browsers
// keep where another program of the same user can read it, since no Linux
// browser takes scripts from outside:
//   - Firefox: the session store of its last used profile
//     (firefox_session.h), read when asked and kept while the file is
//     unchanged;
//   - the Chromium family: a debugging port when the browser was started
//     with one, else the History database matched against the page title in
//     the browser's window title (chromium_state.h).
// The browser's window is its front window when that is in front, else the
// topmost of its windows. A tab cannot be selected from outside: the most a
// program can do is bring forward the window that holds it.
//
// Profile folders are the bookmark reader's (platform/bookmark_locations.h):
// the places folders of Firefox, the user-data folders of the others.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_titles.h"
#include "sorvane-common/result.h"

namespace integrations {

struct OpenTab {
  std::string url;
  std::string title;
  // The title of the tab shown in the same window (this tab's own when it is
  // the one shown); empty when unknown.
  std::string shown_title;
};

class BrowserState {
 public:
  virtual ~BrowserState() = default;
  // Whether the open tabs of browser `key` can be read here; the reason when
  // not ("No Firefox profile found", "Safari's tabs cannot be read on this
  // system").
  virtual sorvane::Result<void> readable(const std::string& key) = 0;
  // The address of the front tab of browser `key`; the reason when there is
  // none.
  virtual sorvane::Result<std::string> front_tab(const std::string& key) = 0;
  // The open tabs of browser `key`, window by window.
  virtual sorvane::Result<std::vector<OpenTab>> tabs(const std::string& key) = 0;
  // Brings forward the window of browser `key` that shows `tab` or holds it,
  // else its topmost window; an error when the browser has no window.
  virtual sorvane::Result<void> raise(const std::string& key, const OpenTab& tab) = 0;
};

struct BrowserStateContext {
  std::filesystem::path home;
  platform::WindowTitles& windows;
  // Gives the window the focus (the window manager's activation).
  std::function<void(unsigned long window)> activate;
};

std::unique_ptr<BrowserState> desktop_browser_state(BrowserStateContext context);

// The program's: the user's home folder, the desktop's windows.
BrowserState& program_browser_state();

// A browser's name for messages: the browser table's application name, else
// the name its windows show.
std::string browser_display_name(const std::string& key);

}  // namespace integrations

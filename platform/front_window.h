#pragma once
// The desktop's application windows: which application's window the desktop
// has in front, whether it is one of ours, giving such a window the focus
// again, and quitting and hiding applications by their windows.
//
// On X11 the front window is the root window's _NET_ACTIVE_WINDOW (kept by
// the window manager), its application the window's desktop entry
// (platform/window_apps.h) and WM_CLASS, its process _NET_WM_PID. Without a
// window manager nobody keeps that property: there is no front window then.
// Activation asks the window manager through the _NET_ACTIVE_WINDOW client
// message, as a pager does. The running applications are those with a
// window in the window manager's _NET_CLIENT_LIST. An application is one
// desktop id, or, for windows no entry matches, one WM_CLASS class.
//
// Quitting and hiding ask the window manager as a pager does: closing
// through _NET_CLOSE_WINDOW (the window manager asks the application with
// WM_DELETE_WINDOW, so it may still ask the user to save), hiding through
// WM_CHANGE_STATE with IconicState (the window becomes _NET_WM_STATE_HIDDEN).
// Only normal windows (_NET_WM_WINDOW_TYPE unset or normal) are closed or
// hidden by the bulk actions, never the desktop, docks or panels, and never
// this process's own.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sorvane-common/result.h"

namespace platform {

struct FrontApp {
  FrontApp(unsigned long window = 0, std::string app_class = {}, std::optional<pid_t> pid = std::nullopt,
           std::string desktop_id = {})
      : window(window), app_class(std::move(app_class)), pid(pid), desktop_id(std::move(desktop_id)) {}

  unsigned long window = 0;  // the X window
  std::string app_class;     // WM_CLASS's class part; empty when unset
  std::optional<pid_t> pid;  // _NET_WM_PID, when the window sets it
  std::string desktop_id;    // its desktop entry's id; empty when none matches
  bool operator==(const FrontApp&) const = default;
};

// What names `app`'s application: its desktop id, else its class.
const std::string& application_key(const FrontApp& app);

class FrontWindows {
 public:
  virtual ~FrontWindows() = default;
  // The application in front; none without a display or a window manager.
  virtual std::optional<FrontApp> front() = 0;
  // Gives `app`'s window the focus again; a window gone meanwhile is
  // ignored.
  virtual void activate(const FrontApp& app) = 0;
  // One entry per application with a window on the desktop (its first
  // window in the client list's order); empty without a window manager.
  virtual std::vector<FrontApp> running() = 0;
  // Iconifies every window of `app`'s application.
  virtual void hide(const FrontApp& app) = 0;
  // Asks every window of the application whose desktop id (else class) is
  // `key` to close: the number of windows asked. Fails without a display.
  virtual sorvane::Result<std::size_t> close_application(const std::string& key) = 0;
  // Asks every normal window not of this process to close: the number asked.
  virtual sorvane::Result<std::size_t> close_all_applications() = 0;
  // Iconifies every normal, shown window that is neither this process's nor
  // of the focused application: the front one, or, while one of ours is in
  // front, the topmost other application. The number of windows iconified.
  virtual sorvane::Result<std::size_t> hide_other_applications() = 0;
};

// Whether `app` is this process.
bool is_this_process(const FrontApp& app);

// The desktop's own (X11, a connection per question: safe from any thread).
FrontWindows& desktop_front_windows();

}  // namespace platform

#pragma once
// The front window: which application's window the desktop has in front,
// whether it is one of ours, and giving such a window the focus again.
//
// On X11 the front window is the root window's _NET_ACTIVE_WINDOW (kept by
// the window manager), its application the window's WM_CLASS and
// _NET_WM_PID. Without a window manager nobody keeps that property: there is
// no front window then. Activation asks the window manager through the
// _NET_ACTIVE_WINDOW client message, as a pager does. The running
// applications are those with a window in the window manager's
// _NET_CLIENT_LIST; hiding one iconifies each of its windows.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FrontApp {
  unsigned long window = 0;  // the X window
  std::string app_class;     // WM_CLASS's class part; empty when unset
  std::optional<pid_t> pid;  // _NET_WM_PID, when the window sets it
  bool operator==(const FrontApp&) const = default;
};

class FrontWindows {
 public:
  virtual ~FrontWindows() = default;
  // The application in front; none without a display or a window manager.
  virtual std::optional<FrontApp> front() = 0;
  // Gives `app`'s window the focus again; a window gone meanwhile is
  // ignored.
  virtual void activate(const FrontApp& app) = 0;
  // One entry per application class with a window on the desktop (its first
  // window in the client list's order); empty without a window manager.
  virtual std::vector<FrontApp> running() = 0;
  // Iconifies every window of `app`'s class.
  virtual void hide(const FrontApp& app) = 0;
};

// Whether `app` is this process.
bool is_this_process(const FrontApp& app);

// The desktop's own (X11, a connection per question: safe from any thread).
FrontWindows& desktop_front_windows();

}  // namespace platform

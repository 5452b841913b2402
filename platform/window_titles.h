#pragma once
// The titles and classes of the desktop's top-level windows: what a browser
// shows of its front tab to anyone who looks (its window's title is the
// page's title and the browser's name).
//
// On X11 a window's title is its _NET_WM_NAME (UTF-8), else its WM_NAME; its
// class and instance are WM_CLASS's two parts. The front window is the root
// window's _NET_ACTIVE_WINDOW, and the managed windows are listed in the
// window manager's _NET_CLIENT_LIST_STACKING (bottom to top), else its
// _NET_CLIENT_LIST. Without a display or a window manager there is no front
// window and no list.
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct TitledWindow {
  unsigned long window = 0;
  std::string instance;   // WM_CLASS's instance part
  std::string app_class;  // WM_CLASS's class part
  std::string title;
  bool operator==(const TitledWindow&) const = default;
};

class WindowTitles {
 public:
  virtual ~WindowTitles() = default;
  virtual std::optional<TitledWindow> front() = 0;
  // The managed windows, the topmost last.
  virtual std::vector<TitledWindow> stacked() = 0;
};

// The desktop's own (X11, a connection per question: safe from any thread).
WindowTitles& desktop_window_titles();

}  // namespace platform

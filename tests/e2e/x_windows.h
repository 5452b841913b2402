#pragma once
// What a window manager sees of the program's windows on the X server.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>

// The X11 headers define macros (None, Status, True, ...): include this last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vantrel::e2e {

// Any window listed by the scan may be destroyed before its properties are
// read; Xlib's default handler would end the test on that BadWindow.
inline int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The top-level window of `pid` titled `title` that is mapped on the screen;
// 0 when there is none.
inline ::Window viewable_window(Display* display, pid_t pid, const std::string& title) {
  XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  ::Window root_return, parent_return, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent_return, &children, &count)) {
    XSetErrorHandler(previous);
    return 0;
  }
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  const Atom name_atom = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  ::Window viewable = 0;
  for (unsigned i = 0; i < count && !viewable; ++i) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    bool ours = false;
    if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data) {
      ours = items == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
      XFree(data);
    }
    if (!ours) continue;
    data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, children[i], name_atom, 0, 256, False, utf8, &type, &format, &items, &after,
                           &data) == Success &&
        data) {
      name.assign(reinterpret_cast<char*>(data), items);
      XFree(data);
    }
    if (name != title) continue;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
      viewable = children[i];
    }
  }
  if (children) XFree(children);
  XSync(display, False);
  XSetErrorHandler(previous);
  return viewable;
}

// Whether a top-level window of `pid` titled `title` is mapped on the screen.
inline bool window_viewable(Display* display, pid_t pid, const std::string& title) {
  return viewable_window(display, pid, title) != 0;
}

// Polls until the launcher window's visibility is `shown`.
inline bool launcher_becomes(Display* display, pid_t pid, bool shown, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (window_viewable(display, pid, "Vantrel") == shown) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace vantrel::e2e

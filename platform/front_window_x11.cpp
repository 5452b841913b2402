#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/front_window.h"

// X11's headers last: they define macros (None, Status, Bool).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A window named by a property may be gone already: its errors are dropped.
int ignore_error(Display*, XErrorEvent*) { return 0; }

std::optional<unsigned long> cardinal_property(Display* display, ::Window window, const char* name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<unsigned long> value;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, type, &actual, &format,
                         &items, &after, &data) == Success &&
      data) {
    if (actual == type && format == 32 && items == 1) value = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
  }
  return value;
}

// The root window's _NET_CLIENT_LIST: the managed windows, oldest first.
std::vector<::Window> client_list(Display* display) {
  std::vector<::Window> windows;
  Atom actual = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), 0,
                         65536, False, XA_WINDOW, &actual, &format, &items, &after, &data) == Success &&
      data) {
    if (actual == XA_WINDOW && format == 32) {
      const auto* ids = reinterpret_cast<const unsigned long*>(data);
      windows.assign(ids, ids + items);
    }
    XFree(data);
  }
  return windows;
}

FrontApp app_of(Display* display, ::Window window) {
  FrontApp app{window, {}, std::nullopt};
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint)) {
    if (hint.res_class) app.app_class = hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  if (auto pid = cardinal_property(display, window, "_NET_WM_PID", XA_CARDINAL)) app.pid = static_cast<pid_t>(*pid);
  return app;
}

class X11FrontWindows : public FrontWindows {
 public:
  std::optional<FrontApp> front() override {
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) return std::nullopt;
    XErrorHandler previous = XSetErrorHandler(ignore_error);
    std::optional<FrontApp> app;
    auto active = cardinal_property(display.get(), DefaultRootWindow(display.get()), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active && *active != 0) app = app_of(display.get(), *active);
    XSync(display.get(), False);
    XSetErrorHandler(previous);
    return app;
  }

  std::vector<FrontApp> running() override {
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) return {};
    XErrorHandler previous = XSetErrorHandler(ignore_error);
    std::vector<FrontApp> apps;
    std::set<std::string> seen;
    for (::Window window : client_list(display.get())) {
      FrontApp app = app_of(display.get(), window);
      if (app.app_class.empty() || !seen.insert(app.app_class).second) continue;
      apps.push_back(std::move(app));
    }
    XSync(display.get(), False);
    XSetErrorHandler(previous);
    return apps;
  }

  void hide(const FrontApp& target) override {
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) return;
    Display* x = display.get();
    XErrorHandler previous = XSetErrorHandler(ignore_error);
    for (::Window window : client_list(x)) {
      if (app_of(x, window).app_class == target.app_class) XIconifyWindow(x, window, DefaultScreen(x));
    }
    XSync(x, False);
    XSetErrorHandler(previous);
  }

  void activate(const FrontApp& app) override {
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) return;
    Display* x = display.get();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = app.window;
    event.xclient.message_type = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // source: a pager, which the window manager obeys
    event.xclient.data.l[1] = CurrentTime;
    XErrorHandler previous = XSetErrorHandler(ignore_error);
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(x, False);
    XSetErrorHandler(previous);
  }
};

}  // namespace

bool is_this_process(const FrontApp& app) { return app.pid && *app.pid == ::getpid(); }

FrontWindows& desktop_front_windows() {
  static X11FrontWindows windows;
  return windows;
}

}  // namespace platform

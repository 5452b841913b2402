#include <unistd.h>

#include <memory>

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

class X11FrontWindows : public FrontWindows {
 public:
  std::optional<FrontApp> front() override {
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) return std::nullopt;
    XErrorHandler previous = XSetErrorHandler(ignore_error);
    std::optional<FrontApp> app;
    auto active = cardinal_property(display.get(), DefaultRootWindow(display.get()), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active && *active != 0) {
      app = FrontApp{*active, {}, std::nullopt};
      XClassHint hint{};
      if (XGetClassHint(display.get(), *active, &hint)) {
        if (hint.res_class) app->app_class = hint.res_class;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
      }
      if (auto pid = cardinal_property(display.get(), *active, "_NET_WM_PID", XA_CARDINAL)) {
        app->pid = static_cast<pid_t>(*pid);
      }
    }
    XSync(display.get(), False);
    XSetErrorHandler(previous);
    return app;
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

/*
 * Answers which window is in front and which windows are managed, from properties on the root
 * window. Each question opens its own connection, reads window ids with window_longs and turns
 * each id into a TitledWindow with describe, then closes the connection on return. No state is
 * kept between calls.
 */
#include <memory>
#include <string>
#include <vector>

#include "platform/window_titles.h"
#include "platform/x11_connection.h"

// X11's headers last: they define macros (None, Status, Bool).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {
namespace {

// The property's items of 32-bit `type` (as unsigned longs, Xlib's form).
std::vector<unsigned long> window_longs(Display* display, ::Window window, const char* name, Atom type) {
  std::vector<unsigned long> items;
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 65536, False, type, &actual, &format,
                         &count, &after, &data) == Success &&
      data) {
    // When the property has another type, the call still succeeds but returns no items, so success
    // alone does not prove that the data is usable.
    if (actual == type && format == 32) {
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      items.assign(values, values + count);
    }
    XFree(data);
  }
  return items;
}

std::string text_property(Display* display, ::Window window, Atom property, Atom type) {
  std::string text;
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // A title longer than 64 KiB is cut there.
  if (XGetWindowProperty(display, window, property, 0, 16384, False, type, &actual, &format, &count, &after, &data) ==
          Success &&
      data) {
    if (actual == type && format == 8) text.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return text;
}

// A window that is already gone still yields a result: its id with empty texts, since the failed
// reads leave the fields as they were.
TitledWindow describe(Display* display, ::Window window) {
  TitledWindow out;
  out.window = window;
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint)) {
    if (hint.res_name) {
      out.instance = hint.res_name;
      XFree(hint.res_name);
    }
    if (hint.res_class) {
      out.app_class = hint.res_class;
      XFree(hint.res_class);
    }
  }
  out.title = text_property(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                            XInternAtom(display, "UTF8_STRING", False));
  if (out.title.empty()) out.title = text_property(display, window, XA_WM_NAME, XA_STRING);
  return out;
}

class X11WindowTitles : public WindowTitles {
 public:
  std::optional<TitledWindow> front() override {
    // A window named by a property may be gone already: the connection's
    // errors are dropped.
    XConnection display = open_x_connection();
    if (!display) return std::nullopt;
    std::optional<TitledWindow> found;
    auto active = window_longs(display.get(), DefaultRootWindow(display.get()), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // Window id 0 stands for no active window, so it is treated like a missing property.
    if (active.size() == 1 && active[0] != 0) found = describe(display.get(), active[0]);
    // Errors still under way arrive here, while the connection is registered with the error
    // handler. Closing it removes that registration first.
    XSync(display.get(), False);
    return found;
  }

  std::vector<TitledWindow> stacked() override {
    XConnection display = open_x_connection();
    if (!display) return {};
    const ::Window root = DefaultRootWindow(display.get());
    auto ids = window_longs(display.get(), root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    // An empty stacking list is handled like a missing one.
    if (ids.empty()) ids = window_longs(display.get(), root, "_NET_CLIENT_LIST", XA_WINDOW);
    std::vector<TitledWindow> windows;
    // The property's order is kept, which is what puts the topmost window last.
    for (unsigned long id : ids) windows.push_back(describe(display.get(), id));
    XSync(display.get(), False);
    return windows;
  }
};

}  // namespace

WindowTitles& desktop_window_titles() {
  // Built on the first call, which the language makes safe when several threads arrive at once.
  static X11WindowTitles titles;
  return titles;
}

}  // namespace platform

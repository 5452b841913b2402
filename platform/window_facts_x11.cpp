/*
 * Collects what an X11 window's properties tell of its application into one X11WindowFacts. Each
 * property is read on its own, and one that is missing or of another type or format leaves its
 * field empty. The process id comes last, because the executable is looked up from it, and only
 * when the window's client runs on this machine.
 */
#include "platform/window_facts_x11.h"

#include <limits.h>
#include <unistd.h>

#include <string>

// X11's headers last: they define macros (None, Status, Bool).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {
namespace {

// An 8-bit property of `type`, cut at 4 KiB.
std::string text_property_named(Display* display, ::Window window, const char* name, Atom type) {
  std::string text;
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so 1024 of them make the 4096-byte limit.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, type, &actual, &format,
                         &count, &after, &data) == Success &&
      data) {
    if (actual == type && format == 8) text.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return text;
}

std::optional<pid_t> pid_property(Display* display, ::Window window) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<pid_t> pid;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &actual,
                         &format, &count, &after, &data) == Success &&
      data) {
    if (actual == XA_CARDINAL && format == 32 && count == 1) {
      // Xlib hands out format 32 items as unsigned longs, which are 8 bytes wide on 64-bit Linux,
      // so the value is read at that width before it is narrowed.
      pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    }
    XFree(data);
  }
  return pid;
}

bool runs_here(Display* display, ::Window window) {
  const std::string machine = text_property_named(display, window, "WM_CLIENT_MACHINE", XA_STRING);
  if (machine.empty()) return true;
  char host[HOST_NAME_MAX + 1] = {};
  // The last byte stays zero, so host is terminated even if the name fills the rest.
  if (::gethostname(host, sizeof host - 1) != 0) return false;
  return machine == host;
}

}  // namespace

X11WindowFacts read_window_facts(_XDisplay* display, unsigned long window) {
  X11WindowFacts out;
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint)) {
    if (hint.res_name) {
      out.facts.instance = hint.res_name;
      XFree(hint.res_name);
    }
    if (hint.res_class) {
      out.facts.app_class = hint.res_class;
      XFree(hint.res_class);
    }
  }
  out.facts.gtk_application_id =
      text_property_named(display, window, "_GTK_APPLICATION_ID", XInternAtom(display, "UTF8_STRING", False));
  out.pid = pid_property(display, window);
  // A process id from another machine could belong to an unrelated process here.
  if (out.pid && runs_here(display, window)) out.facts.executable = process_executable(*out.pid);
  return out;
}

}  // namespace platform

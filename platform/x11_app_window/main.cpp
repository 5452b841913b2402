// An application's window as the desktop sees it, for the window tests: a
// top-level window with the WM_CLASS, _NET_WM_PID, WM_CLIENT_MACHINE and,
// when given, _GTK_APPLICATION_ID an application sets, that takes part in
// WM_DELETE_WINDOW. It prints its window id once mapped, and ends when the
// window manager asks it to close its window (status 0) or when its
// standard input ends (status 3).
//
//   x11_app_window INSTANCE CLASS [GTK_APPLICATION_ID]
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: x11_app_window INSTANCE CLASS [GTK_APPLICATION_ID]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 150, 0, 0, 0xffffff);
  XClassHint hint{argv[1], argv[2]};
  XSetClassHint(display, window, &hint);
  const unsigned long pid = static_cast<unsigned long>(::getpid());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) == 0) {
    XChangeProperty(display, window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(host), static_cast<int>(std::strlen(host)));
  }
  if (argc == 4) {
    XChangeProperty(display, window, XInternAtom(display, "_GTK_APPLICATION_ID", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(argv[3]), static_cast<int>(std::strlen(argv[3])));
  }
  Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &delete_window, 1);
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  XEvent event;
  do {
    XNextEvent(display, &event);
  } while (event.type != MapNotify);
  std::printf("%lu\n", window);
  std::fflush(stdout);

  for (;;) {
    while (XPending(display) > 0) {
      XNextEvent(display, &event);
      if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == delete_window) {
        XDestroyWindow(display, window);
        XCloseDisplay(display);
        return 0;
      }
    }
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {0, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) {
      char c;
      if (::read(0, &c, 1) <= 0) break;
    }
    if (fds[0].revents & (POLLERR | POLLHUP)) return 1;
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return 3;
}

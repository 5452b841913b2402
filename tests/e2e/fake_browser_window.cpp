// A browser's window as the desktop sees it, for the journeys: a top-level
// window with the WM_CLASS, title and _NET_WM_PID a browser gives its
// windows, brought to the front as a window manager would (the root
// window's _NET_ACTIVE_WINDOW and client lists name it). It stays until its
// standard input ends.
//
//   fake_browser_window INSTANCE CLASS TITLE
#include <unistd.h>

#include <cstdio>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fake_browser_window INSTANCE CLASS TITLE\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  const Window window = XCreateSimpleWindow(display, root, 0, 0, 400, 300, 0, 0, 0xffffff);
  XClassHint hint{argv[1], argv[2]};
  XSetClassHint(display, window, &hint);
  const std::string title = argv[3];
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  const unsigned long pid = static_cast<unsigned long>(::getpid());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XMapWindow(display, window);
  for (const char* list : {"_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING"}) {
    XChangeProperty(display, root, XInternAtom(display, list, False), XA_WINDOW, 32, PropModeAppend,
                    reinterpret_cast<const unsigned char*>(&window), 1);
  }
  XChangeProperty(display, root, XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&window), 1);
  XSync(display, False);
  std::printf("%lu\n", window);
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return 0;
}

#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <unistd.h>

#include <cstdlib>

#include "companions/accessprobe/accessprobe.h"
#include "platform/paths.h"
#include "platform/reminders_store.h"

namespace accessprobe {
namespace {

struct DisplayState {
  bool opens = false;
  bool xtest = false;
};

// The X display of $DISPLAY, asked once per run: whether it opens and offers
// the XTEST extension, through which the launcher types and clicks. A busy
// server now and then refuses a connection, so an open is tried three times.
const DisplayState& display_state() {
  static const DisplayState state = [] {
    DisplayState s;
    if (!std::getenv("DISPLAY")) return s;
    Display* display = nullptr;
    for (int attempt = 0; attempt < 3 && !display; ++attempt) {
      if (attempt > 0) usleep(50'000);
      display = XOpenDisplay(nullptr);
    }
    if (!display) return s;
    s.opens = true;
    int opcode = 0, event = 0, error = 0;
    s.xtest = XQueryExtension(display, "XTEST", &opcode, &event, &error);
    XCloseDisplay(display);
    return s;
  }();
  return state;
}

bool home_readable() {
  auto home = platform::paths().home_dir();
  if (!home) return false;
  DIR* dir = opendir(home->c_str());
  if (!dir) return false;
  closedir(dir);
  return true;
}

bool camera_opens() {
  glob_t found{};
  bool ok = false;
  if (glob("/dev/video*", 0, nullptr, &found) == 0) {
    for (std::size_t i = 0; i < found.gl_pathc && !ok; ++i) {
      const int fd = open(found.gl_pathv[i], O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        ok = true;
        close(fd);
      }
    }
  }
  globfree(&found);
  return ok;
}

}  // namespace

Probes system_probes() {
  return {
      .synthetic_input = [] { return display_state().opens && display_state().xtest; },
      .display = [] { return display_state().opens; },
      .home_readable = home_readable,
      .reminders_store = platform::reminders_store_usable,
      .camera = camera_opens,
  };
}

}  // namespace accessprobe

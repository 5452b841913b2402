#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/active_window_notices.h"
#include "platform/named_thread.h"
#include "platform/os_error.h"
#include "platform/window_facts_x11.h"
#include "platform/x11_connection.h"

// X11's headers last: they define macros (None, Status, Bool).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {
namespace {

std::string one_line(std::string name) {
  std::replace_if(
      name.begin(), name.end(), [](char c) { return c == '"' || c == '\n' || c == '\r'; }, ' ');
  return name;
}

std::optional<::Window> active_window(Display* display, Atom active) {
  Atom actual = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<::Window> window;
  if (XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW, &actual, &format, &items,
                         &after, &data) == Success &&
      data) {
    if (actual == XA_WINDOW && format == 32 && items == 1) {
      auto id = *reinterpret_cast<unsigned long*>(data);
      if (id != 0) window = id;
    }
    XFree(data);
  }
  return window;
}

// The front application's name; none when there is no front window or it
// tells neither its entry nor its class.
std::optional<std::string> front_name(Display* display, Atom active, const std::vector<std::filesystem::path>& dirs) {
  auto window = active_window(display, active);
  if (!window) return std::nullopt;
  const auto read = read_window_facts(display, *window);
  const auto entries = desktop_entry_facts(dirs);
  if (const auto* entry = entry_for_window(read.facts, *entries)) return one_line(entry->name);
  if (read.facts.app_class.empty()) return std::nullopt;
  return one_line(read.facts.app_class);
}

bool write_line(int fd, const std::string& line) {
  std::string_view rest(line);
  while (!rest.empty()) {
    ssize_t wrote = ::write(fd, rest.data(), rest.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// Ends when the reader goes away (false) or the X connection is lost (true).
bool watch(Display* display, const UniqueFd& out, const std::vector<std::filesystem::path>& dirs) {
  Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
  std::optional<std::string> last;
  auto report = [&] {
    auto name = front_name(display, active, dirs);
    if (!name || name == last) return true;
    last = name;
    return write_line(out.get(), "affectedASN=\"" + *name + "\"\n");
  };
  if (!report()) return false;
  const int x_fd = ConnectionNumber(display);
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == PropertyNotify && event.xproperty.atom == active && !report()) return false;
    }
    pollfd fds[2] = {{x_fd, POLLIN, 0}, {out.get(), 0, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The reader went away: the write end reports an error.
    if (fds[1].revents & (POLLERR | POLLHUP)) return false;
    if (fds[0].revents & (POLLERR | POLLHUP)) return true;
  }
}

// Closing a lost connection would make Xlib end the process: it is kept,
// still reachable, for the rest of the process.
void keep_lost_connection(Display* display) {
  static std::mutex mutex;
  static auto* kept = new std::vector<Display*>;
  std::lock_guard lock(mutex);
  kept->push_back(display);
}

}  // namespace

std::optional<std::string> desktop_entry_name(const std::string& instance, const std::string& app_class,
                                              const std::vector<std::filesystem::path>& dirs) {
  const auto entries = desktop_entry_facts(dirs);
  WindowFacts window;
  window.instance = instance;
  window.app_class = app_class;
  const auto* entry = entry_for_window(window, *entries);
  if (!entry) return std::nullopt;
  return entry->name;
}

sorvane::Result<UniqueFd> start_active_window_notices(std::vector<std::filesystem::path> dirs) {
  // The front window's property may name a window that is gone already: the
  // connection's errors are dropped.
  Display* display = open_x_connection().release();
  if (!display) return sorvane::err("cannot open the X display");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    XConnectionCloser{}(display);
    return sorvane::err(os_error_text(errno));
  }
  UniqueFd read_end(fds[0]);
  auto write_end = std::make_shared<UniqueFd>(fds[1]);
  auto thread = start_thread({.name = "front-app"}, [display, write_end, dirs = std::move(dirs)] {
    bool lost = watch(display, *write_end, dirs);
    write_end->reset();  // the reader sees the end of the stream
    if (lost) {
      keep_lost_connection(display);
    } else {
      XConnectionCloser{}(display);
    }
  });
  if (!thread) {
    XConnectionCloser{}(display);
    return sorvane::err(thread.error());
  }
  thread->detach();
  return read_end;
}

}  // namespace platform

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/active_window_notices.h"
#include "platform/named_thread.h"
#include "platform/os_error.h"

// X11's headers last: they define macros (None, Status, Bool).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {
namespace {

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct DesktopEntry {
  std::string name;
  std::string wm_class;
};

// Name and StartupWMClass of the [Desktop Entry] group.
std::optional<DesktopEntry> read_desktop_entry(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  DesktopEntry entry;
  bool in_group = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.front() == '[') {
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_group) continue;
    if (line.starts_with("Name=")) entry.name = line.substr(5);
    if (line.starts_with("StartupWMClass=")) entry.wm_class = line.substr(15);
  }
  if (entry.name.empty()) return std::nullopt;
  return entry;
}

std::string one_line(std::string name) {
  std::replace_if(name.begin(), name.end(), [](char c) { return c == '"' || c == '\n' || c == '\r'; }, ' ');
  return name;
}

// The front window's property may name a window that is gone already.
int ignore_error(Display*, XErrorEvent*) { return 0; }

std::optional<::Window> active_window(Display* display, Atom active) {
  Atom actual = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<::Window> window;
  if (XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW, &actual, &format,
                         &items, &after, &data) == Success &&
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
// has no WM_CLASS.
std::optional<std::string> front_name(Display* display, Atom active, const std::vector<std::filesystem::path>& dirs,
                                      std::map<std::string, std::string>& names) {
  auto window = active_window(display, active);
  if (!window) return std::nullopt;
  XClassHint hint{nullptr, nullptr};
  if (XGetClassHint(display, *window, &hint) == 0) return std::nullopt;
  std::string instance = hint.res_name ? hint.res_name : "";
  std::string app_class = hint.res_class ? hint.res_class : "";
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  if (app_class.empty()) return std::nullopt;
  auto key = instance + '\n' + app_class;
  auto known = names.find(key);
  if (known == names.end()) {
    known = names.emplace(key, desktop_entry_name(instance, app_class, dirs).value_or(app_class)).first;
  }
  return one_line(known->second);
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
  std::map<std::string, std::string> names;  // WM_CLASS → name, looked up once
  std::optional<std::string> last;
  auto report = [&] {
    auto name = front_name(display, active, dirs, names);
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

std::vector<std::filesystem::path> desktop_entry_dirs() {
  std::vector<std::filesystem::path> dirs;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (data_home && *data_home) {
    dirs.emplace_back(std::filesystem::path(data_home) / "applications");
  } else if (home && *home) {
    dirs.emplace_back(std::filesystem::path(home) / ".local/share/applications");
  }
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  std::string_view list = data_dirs && *data_dirs ? data_dirs : "/usr/local/share:/usr/share";
  while (!list.empty()) {
    auto piece = list.substr(0, list.find(':'));
    if (!piece.empty()) dirs.emplace_back(std::filesystem::path(piece) / "applications");
    list.remove_prefix(std::min(list.size(), piece.size() + 1));
  }
  return dirs;
}

std::optional<std::string> desktop_entry_name(const std::string& instance, const std::string& app_class,
                                              const std::vector<std::filesystem::path>& dirs) {
  std::optional<std::string> by_file_name;
  for (const auto& dir : dirs) {
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
      const auto& path = it->path();
      if (path.extension() != ".desktop") continue;
      auto entry = read_desktop_entry(path);
      if (!entry) continue;
      if (!entry->wm_class.empty() && same_text_ignoring_case(entry->wm_class, app_class)) return entry->name;
      auto stem = path.stem().string();
      if (!by_file_name && (same_text_ignoring_case(stem, app_class) || same_text_ignoring_case(stem, instance))) {
        by_file_name = entry->name;
      }
    }
  }
  return by_file_name;
}

sorvane::Result<UniqueFd> start_active_window_notices(std::vector<std::filesystem::path> dirs) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return sorvane::err("cannot open the X display");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    XCloseDisplay(display);
    return sorvane::err(os_error_text(errno));
  }
  UniqueFd read_end(fds[0]);
  auto write_end = std::make_shared<UniqueFd>(fds[1]);
  auto thread = start_thread({.name = "front-app"}, [display, write_end, dirs = std::move(dirs)] {
    XSetErrorHandler(ignore_error);
    bool lost = watch(display, *write_end, dirs);
    write_end->reset();  // the reader sees the end of the stream
    if (lost) {
      keep_lost_connection(display);
    } else {
      XCloseDisplay(display);
    }
  });
  if (!thread) {
    XCloseDisplay(display);
    return sorvane::err(thread.error());
  }
  thread->detach();
  return read_end;
}

}  // namespace platform

#pragma once
// Test support on a real X display: a typist that presses keys through
// XTest, a client window that holds the keyboard focus and records the
// keys that reach it, an application's window that a test brings to the
// front as a window manager would, a real window manager, and an
// application's window in a process of its own.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::testing_x11 {

// Ends a child: SIGTERM, then SIGKILL when it is still there 5 s later (a
// window manager that takes the signal while it starts may miss its quit).
inline void end_child(pid_t pid) {
  ::kill(pid, SIGTERM);
  for (int waited = 0; waited < 500; ++waited) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    ::poll(nullptr, 0, 10);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// An X server of the test's own, so that typed keys and the keyboard focus
// are not shared with the other tests running beside it on the suite's
// display: Xvfb started with -displayfd, which writes the display number
// once the server takes connections; DISPLAY then names it for the rest of
// the test process. Without the Xvfb program the suite's display serves.
// `screen` is Xvfb's WIDTHxHEIGHTxDEPTH.
class PrivateXServer {
 public:
  explicit PrivateXServer(const std::string& screen = "640x480x24") {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string write_fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",      "-displayfd", write_fd.c_str(), "-screen", "0", screen.c_str(),
                          "-nolisten", "tcp",        "-noreset",       nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
      pid_ = -1;
      ::close(fds[0]);
      return;
    }
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return;
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  ~PrivateXServer() {
    if (pid_ > 0) end_child(pid_);
  }
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

 private:
  pid_t pid_ = -1;
};

// A connection held for the whole test. An X server without clients resets
// itself, and a connection made during the reset is refused; this one waits
// (at most 10 s) until the server takes connections, and keeps it from
// resetting while the test runs.
class DisplayKeeper {
 public:
  DisplayKeeper() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((display_ = XOpenDisplay(nullptr)) == nullptr && std::chrono::steady_clock::now() < deadline) {
      ::poll(nullptr, 0, 20);
    }
  }
  ~DisplayKeeper() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  DisplayKeeper(const DisplayKeeper&) = delete;
  DisplayKeeper& operator=(const DisplayKeeper&) = delete;
  bool ok() const { return display_ != nullptr; }

 private:
  Display* display_ = nullptr;
};

class Typist {
 public:
  Typist() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) throw std::runtime_error("no X display");
  }
  ~Typist() { XCloseDisplay(display_); }
  Typist(const Typist&) = delete;
  Typist& operator=(const Typist&) = delete;

  // Presses the keys in order and releases them in reverse order.
  void chord(std::initializer_list<KeySym> keys) {
    for (KeySym key : keys) send(key, true);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) send(*it, false);
    XSync(display_, False);
  }
  void press(KeySym key) {
    send(key, true);
    XSync(display_, False);
  }
  void release(KeySym key) {
    send(key, false);
    XSync(display_, False);
  }

 private:
  void send(KeySym key, bool pressed) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), pressed ? True : False, CurrentTime);
  }
  Display* display_;
};

class FocusedClient {
 public:
  FocusedClient() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) throw std::runtime_error("no X display");
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    XEvent event;
    do {
      XWindowEvent(display_, window_, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  ~FocusedClient() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  FocusedClient(const FocusedClient&) = delete;
  FocusedClient& operator=(const FocusedClient&) = delete;

  // Reads key presses until `key` arrives (true) or 10 s pass (false).
  bool wait_for(KeySym key) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != KeyPress) continue;
        const KeySym typed = XLookupKeysym(&event.xkey, 0);
        typed_.push_back(typed);
        last_state_ = event.xkey.state;
        if (typed == key) return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left.count()));
    }
  }
  // The client's connection and window, for a test that reads its events
  // itself.
  Display* display() const { return display_; }
  Window window() const { return window_; }

  // The modifier state (ShiftMask, ControlMask, ...) of the last press read.
  unsigned last_state() const { return last_state_; }
  // Whether the key is down now.
  bool is_down(KeySym key) const {
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    const KeyCode code = XKeysymToKeycode(display_, key);
    return (keys[code / 8] & (1 << (code % 8))) != 0;
  }
  // The symbols of the presses read so far, modifiers left out.
  std::vector<KeySym> typed() const {
    std::vector<KeySym> out;
    for (KeySym key : typed_) {
      if (!IsModifierKey(key)) out.push_back(key);
    }
    return out;
  }

 private:
  Display* display_;
  Window window_;
  std::vector<KeySym> typed_;
  unsigned last_state_ = 0;
};

// A client window as an application makes it: WM_CLASS set, _NET_WM_PID
// when given, mapped.
class ClientWindow {
 public:
  ClientWindow(const char* instance, const char* app_class, std::optional<pid_t> pid = std::nullopt)
      : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) throw std::runtime_error("no X display");
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 50, 50, 0, 0, 0);
    XClassHint hint{const_cast<char*>(instance), const_cast<char*>(app_class)};
    XSetClassHint(display_, window_, &hint);
    if (pid) {
      const unsigned long value = static_cast<unsigned long>(*pid);
      XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&value), 1);
    }
    XMapWindow(display_, window_);
    XSync(display_, False);
  }
  ~ClientWindow() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  ClientWindow(const ClientWindow&) = delete;
  ClientWindow& operator=(const ClientWindow&) = delete;

  // What a window manager does when the window comes to the front: the
  // root's _NET_ACTIVE_WINDOW names it.
  void make_active() {
    XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False),
                    XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&window_), 1);
    XSync(display_, False);
  }
  Window id() const { return window_; }

 private:
  Display* display_;
  Window window_;
};

// A real EWMH window manager on the test's display: openbox, started with
// the display named by DISPLAY; ok() once it manages a window of its own
// (listed in _NET_CLIENT_LIST), waited for at most 30 s (a loaded machine
// starts it slowly). Ended with the test.
class WindowManager {
 public:
  WindowManager() {
    const char* argv[] = {"openbox", "--sm-disable", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    // Its themes are in the system's data folders, whatever folders of
    // desktop entries the test sets.
    std::vector<char*> env;
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string_view text(*variable);
      if (!text.starts_with("XDG_DATA_HOME=") && !text.starts_with("XDG_DATA_DIRS=")) env.push_back(*variable);
    }
    env.push_back(nullptr);
    if (posix_spawnp(&pid_, "openbox", &actions, nullptr, const_cast<char* const*>(argv), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ <= 0) return;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    // Ready once it manages a window: it announces itself on the root window
    // before it handles the windows mapped meanwhile, and drops those.
    const Atom clients = XInternAtom(display, "_NET_CLIENT_LIST", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ok_ && std::chrono::steady_clock::now() < deadline) {
      const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
      XMapWindow(display, probe);
      XSync(display, False);
      const auto probe_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      while (!ok_ && std::chrono::steady_clock::now() < probe_deadline) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display), clients, 0, 65536, False, XA_WINDOW, &actual,
                               &format, &count, &after, &data) == Success &&
            data) {
          const auto* ids = reinterpret_cast<const unsigned long*>(data);
          ok_ = std::find(ids, ids + count, probe) != ids + count;
          XFree(data);
        }
        if (!ok_) ::poll(nullptr, 0, 20);
      }
      XDestroyWindow(display, probe);
      XSync(display, False);
    }
    XCloseDisplay(display);
  }
  ~WindowManager() {
    if (pid_ > 0) end_child(pid_);
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  bool ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

// An application's window in a process of its own (the program the test
// names, which prints its window id once mapped and ends when asked to close
// its window or when its standard input ends).
class WindowProcess {
 public:
  WindowProcess(const std::string& program, std::vector<std::string> args) {
    // Close-on-exec: another child keeps no end open, so each one's input
    // ends when this one goes.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c = 0;
    pollfd wait{out[0], POLLIN, 0};
    while (pid_ > 0 && ::poll(&wait, 1, 10'000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (!line.empty()) window_ = std::stoul(line);
  }
  ~WindowProcess() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0 && !ended_) ::waitpid(pid_, nullptr, 0);
  }
  WindowProcess(const WindowProcess&) = delete;
  WindowProcess& operator=(const WindowProcess&) = delete;

  Window window() const { return window_; }
  pid_t pid() const { return pid_; }
  // Whether the process ended within `limit`; its exit status in `status`.
  bool ends_within(std::chrono::milliseconds limit, int* status = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended_) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        ended_ = true;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      ::poll(nullptr, 0, 10);
    }
    if (status) *status = status_;
    return true;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  Window window_ = 0;
  bool ended_ = false;
  int status_ = 0;
};

// Waits at most 20 s until `condition` holds; whether it did.
template <class Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::poll(nullptr, 0, 10);
  }
  return true;
}

// The atoms of a window's 32-bit ATOM property `name` (its _NET_WM_STATE,
// _NET_CLIENT_LIST on the root, ...), read on a connection of its own.
inline std::vector<unsigned long> atom_list(Window window, const char* name, Atom type = XA_ATOM) {
  std::vector<unsigned long> items;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return items;
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 65536, False, type, &actual, &format,
                         &count, &after, &data) == Success &&
      data) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
    XFree(data);
  }
  XCloseDisplay(display);
  return items;
}

// Whether the window manager manages `window` (it is in _NET_CLIENT_LIST).
inline bool managed(Window window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const Window root = DefaultRootWindow(display);
  XCloseDisplay(display);
  const auto clients = atom_list(root, "_NET_CLIENT_LIST", XA_WINDOW);
  return std::find(clients.begin(), clients.end(), window) != clients.end();
}

// Whether the window manager shows `window` as iconified (_NET_WM_STATE_HIDDEN).
inline bool iconified(Window window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const Atom hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
  XCloseDisplay(display);
  const auto states = atom_list(window, "_NET_WM_STATE");
  return std::find(states.begin(), states.end(), hidden) != states.end();
}

}  // namespace platform::testing_x11

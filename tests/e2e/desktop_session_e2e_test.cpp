// The program on the desktops users have: in a Wayland session (Weston
// with XWayland, started here in the test's X server) the launcher shows
// and hides through XWayland; a Wayland session without an X display is
// told so; and a normal start with typing is quiet on the terminal unless
// asked.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "application_settings/application_settings.h"
#include "platform/display_session.h"

// Last: the X11 headers define macros (None, Status, True, ...).
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/e2e/user_session.h"
#include "tests/e2e/x_windows.h"

extern char** environ;

namespace vantrel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;  // nullopt: unset

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A child started with fork and exec that dies with this test process, its
// standard output and error in one file. Killed and reaped when dropped.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const Env& env, const fs::path& output) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      bool replaced = false;
      for (const auto& [name, value] : env) replaced |= entry.starts_with(name + "=");
      if (!replaced) environment.push_back(entry);
    }
    for (const auto& [name, value] : env) {
      if (value) environment.push_back(name + "=" + *value);
    }
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(126);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    ::close(out);
  }
  Child(const Child&) = delete;
  ~Child() { stop(); }

  pid_t pid() const { return pid_; }
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  // The exit status (128 + signal when killed) once ended within `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (Clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
};

template <class Done>
bool becomes(Done done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// Whether `window` belongs to `pid`, is titled `title` and is viewable.
bool viewable_window_at(Display* display, ::Window window, pid_t pid, const std::string& title) {
  XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  const Atom name_atom = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  bool ours = false;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
          Success &&
      data) {
    ours = items == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
    XFree(data);
  }
  std::string name;
  data = nullptr;
  if (ours &&
      XGetWindowProperty(display, window, name_atom, 0, 256, False, utf8, &type, &format, &items, &after, &data) ==
          Success &&
      data) {
    name.assign(reinterpret_cast<char*>(data), items);
    XFree(data);
  }
  XWindowAttributes attributes{};
  const bool viewable =
      ours && name == title && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
  XSync(display, False);
  XSetErrorHandler(previous);
  return viewable;
}

// Whether a window of `pid` titled `title` is viewable anywhere in the
// tree: under Weston the X windows of programs are framed (reparented) by
// its window manager, so they are not children of the root.
bool viewable_in_tree(Display* display, ::Window window, pid_t pid, const std::string& title, int depth) {
  if (viewable_window_at(display, window, pid, title)) return true;
  if (depth == 0) return false;
  ::Window root_return, parent_return, *children = nullptr;
  unsigned count = 0;
  XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  const bool listed = XQueryTree(display, window, &root_return, &parent_return, &children, &count);
  XSetErrorHandler(previous);
  bool found = false;
  for (unsigned i = 0; listed && i < count && !found; ++i) {
    found = viewable_in_tree(display, children[i], pid, title, depth - 1);
  }
  if (children) XFree(children);
  return found;
}

bool launcher_shown_in_tree(Display* display, pid_t pid, bool shown, std::chrono::milliseconds limit) {
  return becomes([&] { return viewable_in_tree(display, DefaultRootWindow(display), pid, "Vantrel", 3) == shown; },
                 limit);
}

// A home of its own with the first run over, so a start shows the launcher,
// and the session bus and unlocked keyring a login leaves.
class DesktopSession : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vantrel-desktop-session-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    auto settings = application_settings::default_app_settings();
    settings.onboardingComplete = true;
    auto text = application_settings::write_settings_json(settings);
    ASSERT_TRUE(text.ok()) << text.error();
    fs::create_directories(root_ / "data" / "com.vantrel.macos");
    std::ofstream(root_ / "data" / "com.vantrel.macos" / "settings.json") << *text;
    std::vector<std::string> folders;
    for (const auto& [name, value] : folders_env()) folders.push_back(name + "=" + *value);
    session_.emplace(folders, root_);
    ASSERT_EQ(session_->error(), "");
  }
  void TearDown() override {
    session_.reset();
    remove_test_folder(root_);
  }

  Env folders_env() const {
    return {{"XDG_RUNTIME_DIR", root_.string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_CACHE_HOME", (root_ / "cache").string()},
            {"HOME", root_.string()}};
  }

  Env env(Env more) const {
    Env all = folders_env();
    all.insert(
        all.end(),
        {{"NO_AT_BRIDGE", "1"}, {"VANTREL_LOG", std::nullopt}, {"DBUS_SESSION_BUS_ADDRESS", session_->address()}});
    for (auto& entry : more) {
      std::erase_if(all, [&](const auto& e) { return e.first == entry.first; });
      all.push_back(std::move(entry));
    }
    return all;
  }

  fs::path root_;
  std::optional<UserSession> session_;
};

TEST_F(DesktopSession, AWaylandSessionWithoutXWaylandIsToldAndTheStartEnds) {
  const auto log = root_ / "program.log";
  Child program({VANTREL_APP}, env({{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", std::nullopt}}), log);
  EXPECT_EQ(program.wait(30s), 1);
  const std::string text = read_text(log);
  EXPECT_NE(text.find(platform::kNoXDisplayMessage), std::string::npos) << text;
  EXPECT_EQ(text.find("Accessibility"), std::string::npos) << text;
}

// Weston runs on its X11 back end, as a window of the test's X server: that
// gives it a seat, as every desktop session has. Its headless back end has
// none, and Weston 10's X window manager then crashes (taking XWayland with
// it) as soon as an X client owns the clipboard. Weston's X window manager
// decides the focus itself, so each show holds only when the launcher is
// given the keyboard by Weston and nothing the program shows takes it away.
TEST_F(DesktopSession, TheLauncherShowsAndHidesUnderWestonWithXWayland) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  // Weston makes the X server's socket in the X11 socket folder; a machine
  // that never ran an X server may lack that folder.
  ::mkdir("/tmp/.X11-unix", 01777);
  const fs::path runtime = root_ / "weston-runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const auto weston_log = root_ / "weston.log";
  Child weston({"/usr/bin/weston", "--backend=x11-backend.so", "--use-pixman", "--xwayland", "--socket=vantrel-wayland",
                "--idle-time=0", "--log=" + weston_log.string()},
               {{"XDG_RUNTIME_DIR", runtime.string()}, {"WAYLAND_DISPLAY", std::nullopt}}, root_ / "weston.out");
  std::smatch found;
  std::string text;
  const std::regex listening("xserver listening on display (:[0-9]+)");
  ASSERT_TRUE(becomes([&] { return std::regex_search(text = read_text(weston_log), found, listening); }, 20s))
      << read_text(weston_log) << read_text(root_ / "weston.out");
  const std::string x_display = found[1];
  const std::string wayland = (runtime / "vantrel-wayland").string();

  const auto log = root_ / "program.log";
  const Env session = env({{"WAYLAND_DISPLAY", wayland}, {"DISPLAY", x_display}, {"GDK_BACKEND", std::nullopt}});
  Child program({VANTREL_APP}, session, log);
  Display* display = XOpenDisplay(x_display.c_str());  // XWayland starts at the first X client
  ASSERT_NE(display, nullptr) << x_display;
  EXPECT_TRUE(launcher_shown_in_tree(display, program.pid(), true, 60s)) << read_text(log);
  for (bool shown : {false, true, false}) {
    Child toggle({VANTREL_APP, "--toggle"}, session, root_ / "toggle.log");
    EXPECT_EQ(toggle.wait(15s), 0) << read_text(root_ / "toggle.log");
    EXPECT_TRUE(launcher_shown_in_tree(display, program.pid(), shown, 15s)) << (shown ? "shown" : "hidden") << "\n"
                                                                            << read_text(log) << read_text(weston_log);
  }
  EXPECT_FALSE(program.wait(0ms).has_value()) << "the program ended: " << read_text(log);
  program.stop();
  XCloseDisplay(display);
  const std::string printed = read_text(log);
  EXPECT_NE(printed.find(platform::kWaylandShortcutNotice), std::string::npos) << printed;
  EXPECT_EQ(printed.find("GdkWaylandDisplay"), std::string::npos) << printed;
}

// Types `text` (lower-case letters, spaces and backspaces) into the focused
// window.
void type(Display* display, const std::string& text) {
  for (char c : text) {
    const KeySym symbol = c == ' ' ? XK_space : c == '\b' ? XK_BackSpace : XStringToKeysym(std::string(1, c).c_str());
    const KeyCode code = XKeysymToKeycode(display, symbol);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(60ms);
  }
}

// The launcher's height on the screen; 0 while it is not shown.
int launcher_height(Display* display, pid_t pid) {
  const ::Window window = viewable_window(display, pid, "Vantrel");
  XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  XWindowAttributes attributes{};
  const int height = window && XGetWindowAttributes(display, window, &attributes) ? attributes.height : 0;
  XSync(display, False);
  XSetErrorHandler(previous);
  return height;
}

// Types `first` until the launcher answers it with rows, which make it
// taller: the page takes keys only once it is up, and a start on a loaded
// machine takes a while. A letter that arrives late is taken back first.
bool first_key_answered(Display* display, pid_t pid, char first) {
  const int empty = launcher_height(display, pid);
  for (int attempt = 0; attempt < 20; ++attempt) {
    type(display, std::string(1, first));
    if (becomes([&] { return launcher_height(display, pid) > empty; }, 3s)) return true;
    type(display, "\b");
  }
  return false;
}

// A normal start and twenty key presses in the launcher: at the default
// level nothing below a warning is printed; with VANTREL_LOG=debug the same
// run prints its start lines and a line per search, so the presses did
// reach the search.
TEST_F(DesktopSession, AStartAndTypingAreQuietUnlessAsked) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  std::string printed[2];
  const char* levels[2] = {nullptr, "debug"};
  for (int run = 0; run < 2; ++run) {
    const auto log = root_ / ("program-" + std::to_string(run) + ".log");
    Env more{{"GDK_BACKEND", std::nullopt}};
    if (levels[run]) more.push_back({"VANTREL_LOG", levels[run]});
    Child program({VANTREL_APP}, env(std::move(more)), log);
    ASSERT_TRUE(launcher_becomes(display, program.pid(), true, 60s)) << read_text(log);
    ASSERT_TRUE(first_key_answered(display, program.pid(), 'n')) << read_text(log);
    type(display, "otes and calendar x");
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(program.wait(0ms).has_value()) << read_text(log);
    program.stop();
    printed[run] = read_text(log);
  }
  XCloseDisplay(display);

  EXPECT_NE(printed[1].find("[M] Search took "), std::string::npos) << printed[1];
  EXPECT_NE(printed[1].find("Realms initialized successfully"), std::string::npos) << printed[1];
  for (const char* line : {"[M] Search took", "initialized successfully", "mac_info", "[raviziri/carbon]",
                           "Shortcuts database", "registered shortcut", "PathNotFound", "Deep index complete"}) {
    EXPECT_EQ(printed[0].find(line), std::string::npos) << line << " in:\n" << printed[0];
  }
  std::istringstream lines(printed[0]);
  int count = 0;
  for (std::string line; std::getline(lines, line);) ++count;
  EXPECT_LE(count, 5) << "a quiet start prints a few warnings at most:\n" << printed[0];
}

}  // namespace
}  // namespace vantrel::e2e

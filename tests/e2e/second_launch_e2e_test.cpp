// The program started twice under X: the later launches hand their
// arguments to the running one and leave; the running one shows or hides its
// launcher window each time, whatever the arguments ("--autostart" too).
// The window is watched on the X server, as a window manager sees it.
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "application_settings/application_settings.h"

// Last: the X11 headers define macros (None, Status, True, ...).
#include "tests/e2e/user_session.h"
#include "tests/e2e/x_windows.h"

extern char** environ;

namespace vantrel::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A child started with fork and exec that dies with this test process
// (PR_SET_PDEATHSIG), its standard output on a pipe. Killed and reaped when
// dropped.
class Child {
 public:
  static std::optional<Child> start(const std::vector<std::string>& argv,
                                    const std::vector<std::pair<std::string, std::string>>& env) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      bool replaced = false;
      for (const auto& [name, value] : env) replaced |= entry.starts_with(name + "=");
      if (!replaced) environment.push_back(entry);
    }
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(126);  // the test already ended
      ::dup2(out[1], STDOUT_FILENO);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    return Child(pid, out[0]);
  }

  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)), out_(std::exchange(other.out_, -1)) {}
  Child(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  pid_t pid() const { return pid_; }

  // The exit status once the child has ended within `limit`; none otherwise.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (pid_ > 0) {
      int status = 0;
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (Clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  // Reads output lines until one satisfies `wanted` or `limit` passes.
  std::optional<std::string> line_where(const std::function<bool(const std::string&)>& wanted,
                                        std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    for (;;) {
      for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (wanted(line)) return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  Child(pid_t pid, int out) : pid_(pid), out_(out) {}
  pid_t pid_;
  int out_;
  std::string pending_;
};

TEST(SecondLaunch, HandsOverAndTogglesTheLauncher) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  char tmpl[] = "/tmp/vantrel-second-launch-XXXXXX";
  fs::path root = ::mkdtemp(tmpl);
  std::vector<std::pair<std::string, std::string>> env{{"XDG_RUNTIME_DIR", root.string()},
                                                       {"XDG_DATA_HOME", (root / "data").string()},
                                                       {"XDG_CONFIG_HOME", (root / "config").string()},
                                                       {"XDG_CACHE_HOME", (root / "cache").string()},
                                                       {"HOME", root.string()}};
  // The session bus and unlocked keyring a login leaves.
  std::vector<std::string> folders;
  for (const auto& [name, value] : env) folders.push_back(name + "=" + value);
  std::optional<UserSession> session(std::in_place, folders, root);
  ASSERT_EQ(session->error(), "");
  env.insert(env.end(), {{"DBUS_SESSION_BUS_ADDRESS", session->address()},
                         {"NO_AT_BRIDGE", "1"},
                         // The deep link's line below is an info line.
                         {"VANTREL_LOG", "info"}});
  // The first run is over: the program makes its launcher panel at start.
  auto settings = application_settings::default_app_settings();
  settings.onboardingComplete = true;
  auto settings_text = application_settings::write_settings_json(settings);
  ASSERT_TRUE(settings_text.ok()) << settings_text.error();
  fs::create_directories(root / "data" / "com.vantrel.macos");
  std::ofstream(root / "data" / "com.vantrel.macos" / "settings.json") << *settings_text;
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  {
    // Started as the login item does: the panel is made hidden.
    auto first = Child::start({VANTREL_APP, "--autostart"}, env);
    ASSERT_TRUE(first);
    // The instance socket exists once the single-instance plug-in listens;
    // the wait ends with it or with the program (a start-up slowed by a
    // sanitizer build may take long: the test's own time-out bounds a hang).
    auto socket = root / "com.vantrel.macos.sock";
    std::optional<int> ended;
    while (!fs::exists(socket) && !(ended = first->wait(std::chrono::milliseconds(20)))) {
    }
    ASSERT_TRUE(fs::exists(socket)) << "the first instance ended with " << ended.value_or(-1);
    EXPECT_FALSE(window_viewable(display, first->pid(), "Vantrel"));

    struct Launch {
      std::vector<std::string> args;
      bool launcher_shown;  // afterwards
    } launches[] = {
        {{"--autostart"}, true},
        {{"vantrel://open/notes?id=7"}, false},
        {{}, true},
        {{"--autostart"}, false},
    };
    for (const auto& launch : launches) {
      std::vector<std::string> argv{VANTREL_APP};
      argv.insert(argv.end(), launch.args.begin(), launch.args.end());
      std::string described = launch.args.empty() ? "no arguments" : launch.args[0];
      auto later = Child::start(argv, env);
      ASSERT_TRUE(later) << described;
      // It hands over and leaves with success, never running a loop of its own.
      EXPECT_EQ(later->wait(std::chrono::seconds(15)), 0) << described;
      EXPECT_TRUE(launcher_becomes(display, first->pid(), launch.launcher_shown, std::chrono::seconds(15)))
          << described;
    }
    // The URL of a later launch reached the running instance's listener.
    auto line = first->line_where([](const std::string& l) { return l.starts_with("Opening Vantrel via: "); },
                                  std::chrono::seconds(5));
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("\"/notes\""), std::string::npos) << *line;
    EXPECT_NE(line->find("\"id=7\""), std::string::npos) << *line;

    // The first instance still runs.
    EXPECT_FALSE(first->wait(std::chrono::milliseconds(0)));
  }
  XCloseDisplay(display);
  session.reset();
  remove_test_folder(root);
}

}  // namespace
}  // namespace vantrel::e2e

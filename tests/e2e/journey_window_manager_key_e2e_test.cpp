// A new user under a window manager that holds Alt+Space (openbox, whose
// default key bindings open the window menu with it): the first-run screen
// says the key is taken and proposes Ctrl+Space, Enter takes it, and then
// Ctrl+Space pressed through XTest completes the first run and shows and
// hides the launcher. At a later start with Alt+Space written back, the
// program takes Ctrl+Space itself and a toast says so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sorvane-common/json.h"
#include "tests/e2e/journey.h"

// X11's headers last: they define macros.
#include <X11/Xlib.h>
#include <X11/keysym.h>

extern char** environ;

namespace vantrel::e2e::journey {
namespace {

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string launcher_accel(const Journey& journey) {
  auto value = sorvane::parse_value(read_text(journey.app_data() / "keybindings.json"));
  if (!value || !value->is_object() || !value->contains("openVantrel")) return "";
  return (*value)["openVantrel"].value("accel", "");
}

// openbox on the journey's display, with its default key bindings.
class WindowManager {
 public:
  explicit WindowManager(const fs::path& log) {
    const char* argv[] = {"openbox", "--sm-disable", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&pid_, "openbox", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // SIGTERM, then SIGKILL when openbox is still there 5 s later.
  ~WindowManager() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!wait_until([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5s)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }

  // openbox reads its configuration again and grabs its keys anew.
  void reconfigure() const {
    const char* argv[] = {"openbox", "--reconfigure", nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "openbox", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
      ::waitpid(pid, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

int g_x_error = 0;
int remember_error(Display*, XErrorEvent* event) {
  g_x_error = event->error_code;
  return 0;
}

// Whether another client holds Alt+Space: a grab of it is refused.
bool alt_space_held() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XErrorHandler previous = XSetErrorHandler(remember_error);
  g_x_error = 0;
  const int code = XKeysymToKeycode(display, XK_space);
  XGrabKey(display, code, Mod1Mask, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  const bool held = g_x_error == BadAccess;
  if (!held) XUngrabKey(display, code, Mod1Mask, DefaultRootWindow(display));
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return held;
}

// About 33 s: a real window manager besides the program, the first run
// completed with the proposed key, and a second start of the program.
TEST(Journey, UnderAWindowManagerHoldingAltSpaceTheFirstRunProposesCtrlSpaceWhichThenOpensTheLauncher) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  Journey journey;
  ASSERT_TRUE(journey.ready()) << journey.failure();
  WindowManager openbox(journey.root() / "openbox.log");
  ASSERT_TRUE(openbox.started()) << "openbox is installed by scripts/install-deps";
  // The probe grabs Alt+Space for a moment: when openbox grabs its keys at
  // that moment, it goes without the key until it grabs them again.
  auto last_asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until(
      [&] {
        if (alt_space_held()) return true;
        if (std::chrono::steady_clock::now() - last_asked > 3s) {
          openbox.reconfigure();
          last_asked = std::chrono::steady_clock::now();
        }
        return false;
      },
      30s))
      << read_text(journey.root() / "openbox.log");

  ASSERT_TRUE(journey.start()) << read_text(journey.program_log(0));
  ASSERT_TRUE(journey.switch_to("onboarding")) << read_text(journey.program_log(0));
  ASSERT_TRUE(journey.wait_for(".start-prompt"));
  std::string current = ".start-prompt";
  for (const char* next : {".title-menu .entry.selected", ".tour-welcome", ".tour-files", ".tour-send",
                           ".tour-superlink", ".tour-calculator", ".tour-era", ".permissions", ".browser", ".final"}) {
    ASSERT_TRUE(journey.press_until(XK_Return, current, next)) << next << "\n" << read_text(journey.program_log(0));
    current = next;
  }

  // The final screen names the taken key and proposes a free one, which
  // Enter takes.
  ASSERT_TRUE(journey.wait_for(".key-notice")) << read_text(journey.program_log(0));
  auto notice = journey.run(R"js(done({
    notice: document.querySelector(".key-notice").textContent,
    proposal: document.querySelector(".key-proposal")?.textContent ?? null,
    focused: document.activeElement?.className ?? null,
  });)js");
  ASSERT_TRUE(notice) << notice.error();
  EXPECT_NE((*notice)["notice"].get<std::string>().find("Alt+Space is taken by another program"), std::string::npos)
      << notice->dump();
  ASSERT_EQ((*notice)["proposal"], "Use Ctrl+Space") << notice->dump();
  ASSERT_TRUE(journey.press_until(XK_Return, ".key-notice", ".keycaps[data-accel='ctrl+space']"))
      << read_text(journey.program_log(0));
  EXPECT_EQ(launcher_accel(journey), "ctrl+space");
  // The file the first run had ("{}") stands for the defaults: they are
  // all written with the new key, not the launcher's entry alone.
  EXPECT_NE(read_text(journey.app_data() / "keybindings.json").find("\"clipboardHistory\""), std::string::npos);

  // Ctrl+Space, pressed as a user does, completes the first run; the
  // launcher shows, and the same key hides and shows it again.
  ASSERT_TRUE(wait_until([&] {
    if (journey.switch_to("onboarding", 0ms) && journey.wait_for(".final", 0ms)) {
      journey.chord({XK_Control_L, XK_space});
    }
    return journey.switch_to("main", 0ms) && journey.wait_visible("main", true, 3s);
  })) << read_text(journey.program_log(0));
  // (Pressed again while the shortcuts are still being registered.)
  ASSERT_TRUE(wait_until([&] {
    journey.chord({XK_Control_L, XK_space});
    return journey.wait_visible("main", false, 3s);
  })) << read_text(journey.program_log(0));
  journey.chord({XK_Control_L, XK_space});
  ASSERT_TRUE(journey.wait_visible("main", true)) << read_text(journey.program_log(0));

  // A later start with Alt+Space written back: the program takes Ctrl+Space
  // itself, says so in a toast, and Ctrl+Space opens the launcher.
  journey.kill_program();
  {
    auto value = sorvane::parse_value(read_text(journey.app_data() / "keybindings.json"));
    ASSERT_TRUE(value);
    (*value)["openVantrel"]["accel"] = "alt+space";
    std::ofstream(journey.app_data() / "keybindings.json") << value->dump(2);
  }
  ASSERT_TRUE(journey.start()) << read_text(journey.program_log(1));
  std::string toasts;
  EXPECT_TRUE(wait_until([&] {
    if (!journey.switch_to("notification", 0ms)) return false;
    auto text = journey.run("done(document.body.textContent);");
    if (text && text->is_string()) toasts += text->get<std::string>() + "\n";
    return toasts.find("Alt+Space is taken: Vantrel now opens with Ctrl+Space") != std::string::npos;
  })) << toasts
      << read_text(journey.program_log(1));
  EXPECT_EQ(launcher_accel(journey), "ctrl+space");
  ASSERT_TRUE(journey.switch_to("main")) << read_text(journey.program_log(1));
  ASSERT_TRUE(journey.wait_visible("main", true)) << read_text(journey.program_log(1));
  journey.chord({XK_Control_L, XK_space});
  EXPECT_TRUE(journey.wait_visible("main", false)) << read_text(journey.program_log(1));
}

}  // namespace
}  // namespace vantrel::e2e::journey

// The program started as a user starts it: a real session bus of the test's
// own with a real gnome-keyring in each state a user's keyring may be in, and
// a Secret Service that never answers. In every state the start-up ends and
// the launcher answers a later "--autostart" within a bound; where the key
// cannot be read, the clipboard history stays in memory and clipboard.db is
// left as it was. The services the bus starts get no display, so the
// keyring's prompter can never show a prompt.
#include <gio/gio.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "application_settings/application_settings.h"
#include "platform/keyring_test_support.h"
#include "tests/e2e/instance_socket.h"
// Last: the X11 headers define macros (None, Status, True, ...).
#include "tests/e2e/x_windows.h"

namespace vantrel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::keyring_test::Child;
using platform::keyring_test::read_file;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

// From the program's start to its launcher answering: far more than a start
// takes here, far less than the key store's waits.
constexpr auto kStartBound = 45s;

constexpr const char* kInMemory = "clipboard history kept in memory this run: ";

class KeyringStart : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
    char dir_template[] = "/tmp/vantrel-keyring-start-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    root_ = dir_template;
    for (const char* dir : {"home", "data", "config", "cache", "run"}) fs::create_directories(root_ / dir);
    fs::permissions(root_ / "run", fs::perms::owner_all);
    // The first run is over: the program makes its launcher panel at start,
    // and a later launch toggles it.
    auto settings = application_settings::default_app_settings();
    settings.onboardingComplete = true;
    auto settings_text = application_settings::write_settings_json(settings);
    ASSERT_TRUE(settings_text.ok()) << settings_text.error();
    fs::create_directories(app_data());
    std::ofstream(app_data() / "settings.json") << *settings_text;
    const std::vector<std::string> folders = {
        "HOME=" + (root_ / "home").string(), "XDG_DATA_HOME=" + (root_ / "data").string(),
        "XDG_CONFIG_HOME=" + (root_ / "config").string(), "XDG_CACHE_HOME=" + (root_ / "cache").string(),
        "XDG_RUNTIME_DIR=" + (root_ / "run").string()};
    daemon_env_ = folders;
    daemon_env_.insert(daemon_env_.end(), {"DISPLAY=", "WAYLAND_DISPLAY="});

    auto bus =
        Child::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, daemon_env_, root_ / "dbus.err");
    ASSERT_TRUE(bus) << "cannot start dbus-daemon";
    bus_ = *bus;
    auto address = bus_.wait_for_line("", 10s);
    ASSERT_TRUE(address && !address->empty()) << read_file(root_ / "dbus.err");
    address_ = *address;
    connection_ = platform::keyring_test::connect_to_bus(address_);
    ASSERT_NE(connection_, nullptr);

    program_env_ = folders;
    program_env_.insert(program_env_.end(), {"DBUS_SESSION_BUS_ADDRESS=" + address_, "NO_AT_BRIDGE=1"});
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }

  void TearDown() override {
    for (auto& program : programs_) program.stop();
    keyring_.stop();
    if (connection_) g_object_unref(connection_);
    bus_.stop();
    if (display_) XCloseDisplay(display_);
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  // With `unlock`, a test password makes and unlocks the login keyring, the
  // default collection; without, the user has no keyring yet.
  void start_keyring(bool unlock) {
    std::vector<std::string> args = {"gnome-keyring-daemon", "--foreground", "--replace", "--components=secrets"};
    if (unlock) args.push_back("--unlock");
    std::vector<std::string> env = daemon_env_;
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address_);
    auto keyring = Child::start(args, env, root_ / "keyring.err");
    ASSERT_TRUE(keyring) << "cannot start gnome-keyring-daemon";
    keyring_ = *keyring;
    if (unlock) {
      const std::string password = "vantrel-test-password";
      ASSERT_EQ(::write(keyring_.in, password.data(), password.size()), static_cast<ssize_t>(password.size()));
    }
    ::close(keyring_.in);
    keyring_.in = -1;
    ASSERT_TRUE(keyring_.wait_for_line("GNOME_KEYRING_CONTROL=", 20s)) << read_file(root_ / "keyring.err");
    const auto deadline = Clock::now() + 10s;
    while (!platform::keyring_test::name_has_owner("org.freedesktop.secrets", connection_)) {
      ASSERT_LT(Clock::now(), deadline) << "no owner of org.freedesktop.secrets";
      std::this_thread::sleep_for(50ms);
    }
  }

  // Locks the default collection, as a keyring stays after a login that did
  // not unlock it.
  void lock_default_keyring() {
    GError* error = nullptr;
    const char* paths[] = {"/org/freedesktop/secrets/aliases/default", nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
        g_variant_new("(^ao)", paths), G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    ASSERT_NE(reply, nullptr) << (error ? error->message : "");
    g_variant_unref(reply);
  }

  // Starts the program at "--autostart" and returns how long it took until a
  // later "--autostart" showed its launcher; none when that did not happen
  // within the bound, with `stuck_` saying at which step and where the
  // program's threads wait. Its standard error goes to stderr_of(the start's
  // index).
  std::optional<std::chrono::milliseconds> start_until_launcher(const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> env = program_env_;
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    // The socket file of an earlier start, stopped by a signal, stays: the
    // new start claims it, and a later launch hands over once it accepts.
    const fs::path socket = root_ / "run" / "com.vantrel.macos.sock";
    const auto started = Clock::now();
    auto program = Child::start({VANTREL_APP, "--autostart"}, env, stderr_of(programs_.size()));
    if (!program) return stuck("the program could not be started", -1);
    programs_.push_back(*program);
    const pid_t pid = program->pid;
    const auto left = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(kStartBound - (Clock::now() - started));
    };
    // A later launch hands over once the instance listens on its socket.
    while (!accepts(socket)) {
      if (left() <= 0ms) return stuck("nobody listened on the instance socket", pid);
      std::this_thread::sleep_for(20ms);
    }
    auto later = Child::start({VANTREL_APP, "--autostart"}, env, root_ / "later.err");
    if (!later) return stuck("the later launch could not be started", pid);
    if (later->wait_exit(left()) != 0) {
      later->stop();
      return stuck("the later launch did not end with 0", pid);
    }
    if (!launcher_becomes(display_, pid, true, left())) return stuck("the launcher was not shown", pid);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  }

  // Records why a start did not reach its launcher, with the state and wait
  // channel of each thread of `pid` (when it still runs); gives none.
  std::nullopt_t stuck(const std::string& step, pid_t pid) {
    stuck_ = step;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    if (pid <= 0 || !fs::exists(tasks, error)) return std::nullopt;
    stuck_ += "; its threads (name, state, wait channel):";
    for (const auto& task : fs::directory_iterator(tasks, error)) {
      std::string state = read_file(task.path() / "stat");
      const auto close = state.rfind(')');
      state = close == std::string::npos ? "?" : state.substr(close + 2, 1);
      std::string name = read_file(task.path() / "comm");
      if (!name.empty() && name.back() == '\n') name.pop_back();
      stuck_ += "\n  " + name + " " + state + " " + read_file(task.path() / "wchan");
    }
    // Where in the program they wait, when a debugger is at hand.
    const fs::path stacks = root_ / "stacks.txt";
    const std::string command = "command -v gdb >/dev/null && timeout 30 gdb -batch -nx -p " + std::to_string(pid) +
                                " -ex 'bt 30' -ex 'thread apply all bt 8' >" + stacks.string() + " 2>&1";
    if (std::system(command.c_str()) != -1 && fs::exists(stacks)) stuck_ += "\nstacks:\n" + read_file(stacks);
    return std::nullopt;
  }

  // Everything that tells why start `index` did not reach its launcher.
  std::string why_not(std::size_t index) const {
    return stuck_ + "\nits standard error:\n" + read_file(stderr_of(index));
  }

  fs::path stderr_of(std::size_t start) const { return root_ / ("program-" + std::to_string(start) + ".err"); }

  // Start `index`'s standard error once it holds `text`, or as it is when
  // `limit` passes first: a key store's answer that comes after the start
  // is printed when it comes.
  std::string stderr_once_it_holds(std::size_t index, const std::string& text,
                                   std::chrono::milliseconds limit = 30s) const {
    const auto deadline = Clock::now() + limit;
    std::string now = read_file(stderr_of(index));
    while (now.find(text) == std::string::npos && Clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
      now = read_file(stderr_of(index));
    }
    return now;
  }
  fs::path app_data() const { return root_ / "data" / "com.vantrel.macos"; }

  // clipboard.db and its companion files, by name.
  std::map<std::string, std::string> clipboard_files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(app_data())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("clipboard")) files[name] = read_file(entry.path());
    }
    return files;
  }

  fs::path root_;
  std::vector<std::string> daemon_env_, program_env_;
  std::string address_;
  GDBusConnection* connection_ = nullptr;
  Display* display_ = nullptr;
  Child bus_, keyring_;
  std::vector<Child> programs_;
  std::string stuck_;
};

TEST_F(KeyringStart, UnlockedKeyringKeepsTheKeyAndTheHistoryFile) {
  start_keyring(true);
  if (HasFatalFailure()) return;
  auto first = start_until_launcher();
  ASSERT_TRUE(first) << why_not(0);
  // On a loaded machine the key may come just after the launcher.
  const auto deadline = Clock::now() + 30s;
  while (!fs::exists(app_data() / "clipboard.db") && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
  programs_.back().stop();
  ASSERT_TRUE(fs::exists(app_data() / "clipboard.db")) << why_not(0);

  auto second = start_until_launcher();
  ASSERT_TRUE(second) << why_not(1);
  EXPECT_THAT(read_file(stderr_of(0)) + read_file(stderr_of(1)), Not(HasSubstr(kInMemory)));
  RecordProperty("start_ms", std::to_string(second->count()));
}

TEST_F(KeyringStart, NoKeyringYetStartsWithTheHistoryInMemory) {
  start_keyring(false);
  if (HasFatalFailure()) return;
  auto start = start_until_launcher();
  ASSERT_TRUE(start) << why_not(0);
  const std::string expected = std::string(kInMemory) + "the key store did not keep a new key: ";
  EXPECT_THAT(stderr_once_it_holds(0, expected), HasSubstr(expected));
  EXPECT_FALSE(fs::exists(app_data() / "clipboard.db"));
  RecordProperty("start_ms", std::to_string(start->count()));
}

TEST_F(KeyringStart, LockedKeyringWithNoPromptLeavesTheHistoryFileAlone) {
  start_keyring(true);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(start_until_launcher()) << why_not(0);
  const auto deadline = Clock::now() + 30s;
  while (!fs::exists(app_data() / "clipboard.db") && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
  programs_.back().stop();
  lock_default_keyring();
  if (HasFatalFailure()) return;
  const auto before = clipboard_files();
  ASSERT_TRUE(before.contains("clipboard.db"));

  auto start = start_until_launcher();
  ASSERT_TRUE(start) << why_not(1);
  const std::string expected = std::string(kInMemory) + "the key store is out of reach: ";
  EXPECT_THAT(stderr_once_it_holds(1, expected), HasSubstr(expected));
  EXPECT_EQ(clipboard_files(), before);
  RecordProperty("start_ms", std::to_string(start->count()));
}

// A name on the bus takes every call and never replies: the store gives up
// after its wait (shortened here), and the history stays in memory.
TEST_F(KeyringStart, ASecretServiceThatNeverAnswersDoesNotHoldTheStart) {
  ASSERT_TRUE(platform::keyring_test::own_without_answering("org.freedesktop.secrets", address_));
  auto start = start_until_launcher({"VANTREL_KEY_STORE_WAIT_MS=1000"});
  ASSERT_TRUE(start) << why_not(0);
  const std::string expected =
      std::string(kInMemory) +
      "the key store is out of reach: no answer from the Secret Service within 1000 ms while connecting";
  EXPECT_THAT(stderr_once_it_holds(0, expected), HasSubstr(expected));
  RecordProperty("start_ms", std::to_string(start->count()));
}

// With the store's own waits (10 s for a call that shows no prompt, a minute
// for one that may), the launcher comes up while the key is still awaited;
// the store's answer comes later and is told then.
TEST_F(KeyringStart, TheLauncherDoesNotWaitForTheKeyStore) {
  ASSERT_TRUE(platform::keyring_test::own_without_answering("org.freedesktop.secrets", address_));
  auto start = start_until_launcher();
  ASSERT_TRUE(start) << why_not(0);
  EXPECT_THAT(read_file(stderr_of(0)), Not(HasSubstr(kInMemory))) << "the start waited for the key store";
  const std::string expected = std::string(kInMemory) +
                               "the key store is out of reach: no answer from the Secret "
                               "Service within 10000 ms while connecting";
  EXPECT_THAT(stderr_once_it_holds(0, expected, 60s), HasSubstr(expected));
  RecordProperty("start_ms", std::to_string(start->count()));
}

}  // namespace
}  // namespace vantrel::e2e

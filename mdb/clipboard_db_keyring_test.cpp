// clipboard.db over the real Secret Service: a gnome-keyring on a bus of the
// test's own, in a temporary home, with no display for anything the bus
// starts, so that a prompt can never be answered.

#include <libsecret/secret.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "mdb/clipboard_db.h"
#include "mdb/test_support.h"
#include "platform/key_store.h"
#include "platform/keyring_test_support.h"
// Last: the X11 headers define macros (None, Status, True, ...).
#include "platform/x11_test_support.h"

namespace mdb {
namespace {

namespace fs = std::filesystem;
using testing::files_in;
using namespace std::chrono_literals;
using platform::keyring_test::Child;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Output;
using testing::rows_of;

// Short waits, so that a prompt nobody can answer ends the call soon.
constexpr platform::KeyStoreWaits kShortWaits{2000ms, 3000ms};

class ClipboardDbKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each call here waits for the store's answer, however slow the machine:
    // a start that goes on without it has tests of its own.
    ClipboardKeyWait patient;
    patient.wait = 60s;
    set_clipboard_key_wait(patient);
    // The process keeps its first session-bus connection.
    static bool bus_taken = false;
    if (bus_taken) GTEST_SKIP() << "one bus per process: run this test alone (ctest does)";
    bus_taken = true;

    char dir_template[] = "/tmp/vantrel-clipkeyring-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    fs::create_directories(dir_ / "home" / "data");
    fs::create_directories(dir_ / "run");
    fs::create_directories(dir_ / "app");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    env_ = {"HOME=" + (dir_ / "home").string(), "XDG_DATA_HOME=" + (dir_ / "home" / "data").string(),
            "XDG_RUNTIME_DIR=" + (dir_ / "run").string(), "WAYLAND_DISPLAY="};
    if (!prompts_can_show()) {
      env_.push_back("DISPLAY=");
    } else if (const char* display = std::getenv("DISPLAY"); display == nullptr || *display == '\0') {
      GTEST_SKIP() << "needs a display for the keyring's prompt: run under xvfb-run (scripts/test does)";
    }

    auto daemon = Child::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, env_, dir_ / "dbus.err");
    if (!daemon) GTEST_SKIP() << "cannot start dbus-daemon";
    bus_ = *daemon;
    auto address = bus_.wait_for_line("", 10s);
    if (!address || address->empty()) GTEST_SKIP() << "dbus-daemon gave no address";
    setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  }

  // Whether the services the bus starts (the keyring's prompter) get the
  // test's display, where a prompt shows and nobody answers it.
  virtual bool prompts_can_show() const { return false; }

  void TearDown() override {
    set_clipboard_key_wait({});
    keyring_.stop();
    bus_.stop();
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // Starts the keyring daemon; with `unlock`, a test password on its input
  // makes and unlocks the login keyring, the default collection. Without,
  // there is no keyring at all.
  void start_keyring(bool unlock) {
    std::vector<std::string> args = {"gnome-keyring-daemon", "--foreground", "--replace", "--components=secrets"};
    if (unlock) args.push_back("--unlock");
    auto keyring = Child::start(args, env_, dir_ / "keyring.err");
    if (!keyring) GTEST_SKIP() << "gnome-keyring-daemon cannot be started";
    keyring_ = *keyring;
    if (unlock) {
      const std::string password = "vantrel-test-password";
      ASSERT_EQ(write(keyring_.in, password.data(), password.size()), static_cast<ssize_t>(password.size()));
    }
    close(keyring_.in);
    keyring_.in = -1;
    if (!keyring_.wait_for_line("GNOME_KEYRING_CONTROL=", 20s)) {
      GTEST_SKIP() << "gnome-keyring-daemon did not start";
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!platform::keyring_test::name_has_owner("org.freedesktop.secrets")) {
      if (std::chrono::steady_clock::now() > deadline) GTEST_SKIP() << "no Secret Service owner";
      std::this_thread::sleep_for(50ms);
    }
  }

  fs::path app_dir() const { return dir_ / "app"; }

  static void lock_default_keyring() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr) << error->message;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr) << (error ? error->message : "no default collection");
    GList one = {collection, nullptr, nullptr};
    ASSERT_EQ(secret_service_lock_sync(service, &one, nullptr, nullptr, &error), 1) << (error ? error->message : "");
    g_object_unref(collection);
    g_object_unref(service);
  }

  fs::path dir_;
  std::vector<std::string> env_;
  Child bus_;
  Child keyring_;
};

TEST_F(ClipboardDbKeyringTest, UnlockedKeyringKeepsTheHistoryAcrossStarts) {
  start_keyring(true);
  if (IsSkipped()) return;
  auto store = platform::make_system_key_store(kShortWaits);
  {
    Output output;
    auto db = init_clipboard_db(app_dir(), *store, output.context());
    ASSERT_TRUE(db.ok()) << db.error();
    EXPECT_FALSE(holds_history_in_memory(*db)) << output.err.str();
    ASSERT_TRUE(db->execute("INSERT INTO ClipboardItems (content, type, uat) VALUES ('a copy', 'text', 1)").ok());
  }
  Output output;
  auto db = init_clipboard_db(app_dir(), *store, output.context());
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_THAT(rows_of(*db, "SELECT content FROM ClipboardItems"), ElementsAre("a copy"));
  EXPECT_EQ(output.err.str(), "");
}

TEST_F(ClipboardDbKeyringTest, LockedKeyringWithNoPromptLeavesTheFileAndKeepsTheRunInMemory) {
  start_keyring(true);
  if (IsSkipped()) return;
  auto store = platform::make_system_key_store(kShortWaits);
  {
    Output output;
    auto db = init_clipboard_db(app_dir(), *store, output.context());
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_FALSE(holds_history_in_memory(*db)) << output.err.str();
    ASSERT_TRUE(db->execute("INSERT INTO ClipboardItems (content, type, uat) VALUES ('old copy', 'text', 1)").ok());
  }
  lock_default_keyring();
  if (HasFatalFailure()) return;
  const auto before = files_in(app_dir());

  // The prompter cannot show its prompt, so the service ends it at once:
  // the call ends then, not at its wait.
  Output output;
  auto db = init_clipboard_db(app_dir(), *store, output.context());
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_TRUE(holds_history_in_memory(*db));
  ASSERT_TRUE(db->execute("INSERT INTO ClipboardItems (content, type, uat) VALUES ('this run', 'text', 2)").ok());
  EXPECT_THAT(rows_of(*db, "SELECT content FROM ClipboardItems"), ElementsAre("this run"));
  EXPECT_THAT(output.err.str(), HasSubstr("clipboard history kept in memory this run: the key store is out of reach: "
                                          "the keyring stays locked"));
  EXPECT_EQ(files_in(app_dir()), before);
}

class ClipboardDbKeyringPromptTest : public ClipboardDbKeyringTest {
 protected:
  bool prompts_can_show() const override { return true; }
};

// The unlock prompt shows and nobody answers: the start does not wait for it
// and goes on with the history in memory; the call gives up at its wait,
// dismissing the prompt, and the history stays in memory for the run.
TEST_F(ClipboardDbKeyringPromptTest, AnUnansweredUnlockPromptDoesNotHoldTheStart) {
  start_keyring(true);
  if (IsSkipped()) return;
  auto store = platform::make_system_key_store(kShortWaits);
  {
    Output output;
    auto db = init_clipboard_db(app_dir(), *store, output.context());
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_FALSE(holds_history_in_memory(*db)) << output.err.str();
  }
  lock_default_keyring();
  if (HasFatalFailure()) return;
  const auto before = files_in(app_dir());

  ConnectionCell cell;
  std::ostringstream late_out, late_err;
  std::atomic<bool> not_saved{false};
  set_clipboard_key_wait(
      {.wait = 200ms, .cell = &cell, .not_saved = [&] { not_saved = true; }, .out = &late_out, .err = &late_err});
  Output output;
  auto db = init_clipboard_db(app_dir(), *store, output.context());
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_TRUE(awaits_clipboard_key(*db)) << output.err.str();
  cell.set(std::make_shared<SharedConnection>(std::move(db).value()));
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!not_saved && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(not_saved) << late_err.str();
  EXPECT_TRUE(holds_history_in_memory(*cell.get()->lock()));
  EXPECT_THAT(late_err.str(), HasSubstr("the key store is out of reach: no answer from the Secret Service "
                                        "within 3000 ms while unlocking the keyring"));
  EXPECT_EQ(files_in(app_dir()), before);
}

// The prompter on an X server of the test's own, where the test types the
// keyring's password into the unlock prompt as a user does.
class ClipboardDbKeyringAnsweredPromptTest : public ClipboardDbKeyringTest {
 protected:
  void SetUp() override {
    if (const char* display = std::getenv("DISPLAY"); display == nullptr || *display == '\0') {
      GTEST_SKIP() << "needs a display for the keyring's prompt: run under xvfb-run (scripts/test does)";
    }
    x_server_ = std::make_unique<platform::testing_x11::PrivateXServer>();
    ClipboardDbKeyringTest::SetUp();
  }
  bool prompts_can_show() const override { return true; }

  // The prompter's window once it shows (WM_CLASS "gcr-prompter").
  static std::optional<Window> prompt_window(Display* display) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
      XClassHint hint{};
      XWindowAttributes attributes{};
      if (!XGetClassHint(display, children[i], &hint)) continue;
      const bool prompter = hint.res_name != nullptr && std::string(hint.res_name) == "gcr-prompter";
      XFree(hint.res_name);
      XFree(hint.res_class);
      if (prompter && XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
        found = children[i];
      }
    }
    if (children) XFree(children);
    return found;
  }

  // Types `text` (lower-case letters and '-') and Return into the prompt.
  static bool answer_prompt(const std::string& text) {
    platform::testing_x11::DisplayKeeper keeper;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    std::optional<Window> window;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!(window = prompt_window(display)) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
    if (window) {
      // No window manager gives it the focus: the test does.
      std::this_thread::sleep_for(300ms);
      XSetInputFocus(display, *window, RevertToParent, CurrentTime);
      XSync(display, False);
      std::this_thread::sleep_for(200ms);
      platform::testing_x11::Typist typist;
      for (char c : text) typist.chord({static_cast<KeySym>(c)});
      typist.chord({XK_Return});
    }
    XCloseDisplay(display);
    return window.has_value();
  }

  std::unique_ptr<platform::testing_x11::PrivateXServer> x_server_;
};

// A locked keyring whose unlock prompt the user answers after the start: the
// start goes on with the history in memory, and once the keyring unlocks,
// clipboard.db opens with the copies made meanwhile.
TEST_F(ClipboardDbKeyringAnsweredPromptTest, AnUnlockAnsweredAfterTheStartOpensTheFile) {
  start_keyring(true);
  if (IsSkipped()) return;
  // Time enough for the prompter to start and the test to type.
  auto store = platform::make_system_key_store({2000ms, 60000ms});
  {
    Output output;
    auto db = init_clipboard_db(app_dir(), *store, output.context());
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_FALSE(holds_history_in_memory(*db)) << output.err.str();
    ASSERT_TRUE(db->execute("INSERT INTO ClipboardItems (content, type, uat) VALUES ('earlier', 'text', 1)").ok());
  }
  lock_default_keyring();
  if (HasFatalFailure()) return;

  ConnectionCell cell;
  std::ostringstream late_out, late_err;
  std::atomic<bool> not_saved{false};
  set_clipboard_key_wait(
      {.wait = 200ms, .cell = &cell, .not_saved = [&] { not_saved = true; }, .out = &late_out, .err = &late_err});
  Output output;
  auto db = init_clipboard_db(app_dir(), *store, output.context());
  ASSERT_TRUE(db.ok()) << db.error();
  ASSERT_TRUE(awaits_clipboard_key(*db)) << output.err.str();
  cell.set(std::make_shared<SharedConnection>(std::move(db).value()));
  ASSERT_TRUE(cell.get()
                  ->lock()
                  ->execute("INSERT INTO ClipboardItems (content, type, uat) VALUES ('meanwhile', 'text', 2)")
                  .ok());

  ASSERT_TRUE(answer_prompt("vantrel-test-password")) << "the unlock prompt did not show";
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (awaits_clipboard_key(*cell.get()->lock()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(not_saved) << late_err.str();
  auto history = cell.get()->lock();
  EXPECT_FALSE(holds_history_in_memory(*history)) << late_err.str();
  EXPECT_THAT(rows_of(*history, "SELECT content FROM ClipboardItems ORDER BY id"), ElementsAre("earlier", "meanwhile"));
}

TEST_F(ClipboardDbKeyringTest, NoKeyringAndNoPromptStartsWithTheHistoryInMemory) {
  start_keyring(false);
  if (IsSkipped()) return;
  auto store = platform::make_system_key_store(kShortWaits);
  Output output;
  auto db = init_clipboard_db(app_dir(), *store, output.context());
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_TRUE(holds_history_in_memory(*db));
  EXPECT_THAT(output.err.str(),
              HasSubstr("clipboard history kept in memory this run: the key store did not keep a new key: "
                        "the Secret Service did not store the item: "));
  EXPECT_TRUE(files_in(app_dir()).empty());
}

}  // namespace
}  // namespace mdb

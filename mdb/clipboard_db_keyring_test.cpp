// clipboard.db over the real Secret Service: a gnome-keyring on a bus of the
// test's own, in a temporary home, with no display for anything the bus
// starts, so that a prompt can never be answered.

#include <libsecret/secret.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "mdb/clipboard_db.h"
#include "mdb/test_support.h"
#include "platform/key_store.h"
#include "platform/keyring_test_support.h"

namespace mdb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::keyring_test::Child;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Output;
using testing::rows_of;

// Short waits, so that a prompt nobody can answer ends the call soon.
constexpr platform::KeyStoreWaits kShortWaits{2000ms, 3000ms};

std::map<std::string, std::string> files_in(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

class ClipboardDbKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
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

    auto daemon = Child::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, env_,
                               dir_ / "dbus.err");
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
    keyring_.stop();
    bus_.stop();
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // Starts the keyring daemon; with `unlock`, a test password on its input
  // makes and unlocks the login keyring, the default collection. Without,
  // there is no keyring at all.
  void start_keyring(bool unlock) {
    std::vector<std::string> args = {"gnome-keyring-daemon", "--foreground", "--replace",
                                     "--components=secrets"};
    if (unlock) args.push_back("--unlock");
    auto keyring = Child::start(args, env_, dir_ / "keyring.err");
    if (!keyring) GTEST_SKIP() << "gnome-keyring-daemon cannot be started";
    keyring_ = *keyring;
    if (unlock) {
      const std::string password = "vantrel-test-password";
      ASSERT_EQ(write(keyring_.in, password.data(), password.size()),
                static_cast<ssize_t>(password.size()));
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

// The unlock prompt shows and nobody answers: the call gives up at its wait,
// dismissing the prompt, and the start goes on with the history in memory.
TEST_F(ClipboardDbKeyringPromptTest, AnUnansweredUnlockPromptEndsAtItsWait) {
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

  Output output;
  auto db = init_clipboard_db(app_dir(), *store, output.context());
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_TRUE(holds_history_in_memory(*db));
  EXPECT_THAT(output.err.str(), HasSubstr("the key store is out of reach: no answer from the Secret Service "
                                          "within 3000 ms while unlocking the keyring"));
  EXPECT_EQ(files_in(app_dir()), before);
}

TEST_F(ClipboardDbKeyringTest, NoKeyringAndNoPromptStartsWithTheHistoryInMemory) {
  start_keyring(false);
  if (IsSkipped()) return;
  auto store = platform::make_system_key_store(kShortWaits);
  Output output;
  auto db = init_clipboard_db(app_dir(), *store, output.context());
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_TRUE(holds_history_in_memory(*db));
  EXPECT_THAT(output.err.str(), HasSubstr("clipboard history kept in memory this run: the key store did not keep a new key: "
                                          "the Secret Service did not store the item: "));
  EXPECT_TRUE(files_in(app_dir()).empty());
}

}  // namespace
}  // namespace mdb

// The Secret Service key store against a real gnome-keyring daemon that the
// test starts on the session bus (a private bus of its own when none is
// running), with a keyring in a temporary folder unlocked by a test password.

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/key_store.h"
#include "platform/keyring_test_support.h"

extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using keyring_test::Child;
using keyring_test::name_has_owner;
using keyring_test::own_without_answering;
using keyring_test::read_file;

class SecretServiceKeyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/vantrel-keyring-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    fs::create_directories(dir_ / "home" / "data");
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);

    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr || *bus == '\0') {
      auto daemon = Child::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, dir_ / "dbus.err");
      if (!daemon) GTEST_SKIP() << "cannot start dbus-daemon";
      bus_ = *daemon;
      auto address = bus_.wait_for_line("", 10s);
      if (!address || address->empty()) {
        GTEST_SKIP() << "dbus-daemon gave no address: " << read_file(dir_ / "dbus.err");
      }
      setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    }

    const std::vector<std::string> env = {
        "HOME=" + (dir_ / "home").string(),
        "XDG_DATA_HOME=" + (dir_ / "home" / "data").string(),
        "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
    };
    auto keyring =
        Child::start({"gnome-keyring-daemon", "--foreground", "--replace", "--components=secrets", "--unlock"}, env,
                     dir_ / "keyring.err");
    if (!keyring) GTEST_SKIP() << "gnome-keyring-daemon cannot be started";
    keyring_ = *keyring;
    // The password on standard input unlocks (and first creates) the login
    // keyring, which becomes the default collection.
    const std::string password = "vantrel-test-password";
    ASSERT_EQ(write(keyring_.in, password.data(), password.size()), static_cast<ssize_t>(password.size()));
    close(keyring_.in);
    keyring_.in = -1;
    if (!keyring_.wait_for_line("GNOME_KEYRING_CONTROL=", 20s)) {
      GTEST_SKIP() << "gnome-keyring-daemon did not start: " << read_file(dir_ / "keyring.err");
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!name_has_owner("org.freedesktop.secrets")) {
      if (std::chrono::steady_clock::now() > deadline) {
        GTEST_SKIP() << "no owner of org.freedesktop.secrets: " << read_file(dir_ / "keyring.err");
      }
      std::this_thread::sleep_for(50ms);
    }
  }

  void TearDown() override {
    keyring_.stop();
    bus_.stop();
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  fs::path dir_;
  Child bus_;
  Child keyring_;
};

TEST_F(SecretServiceKeyStoreTest, StoresReplacesAndReadsBackThroughTheRealService) {
  std::unique_ptr<KeyStore> store = make_system_key_store();
  const std::string account = "vantrel-test-account", service = "com.vantrel.test";

  auto missing = store->get(account, service);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().not_found()) << missing.error().detail;

  ASSERT_TRUE(store->store(account, service, "first secret").ok());
  auto first = store->get(account, service);
  ASSERT_TRUE(first.ok()) << first.error().detail;
  EXPECT_EQ(*first, "first secret");

  // The same two names replace the secret; other names are other items.
  ASSERT_TRUE(store->store(account, service, "second secret").ok());
  ASSERT_TRUE(store->store(account, "com.vantrel.other", "unrelated").ok());
  auto second = store->get(account, service);
  ASSERT_TRUE(second.ok()) << second.error().detail;
  EXPECT_EQ(*second, "second secret");
  auto other_account = store->get("someone-else", service);
  ASSERT_FALSE(other_account.ok());
  EXPECT_TRUE(other_account.error().not_found());
}

// Without a Secret Service the store reads as out of reach, never as "no
// item": a caller must not make and store a new secret in that case. Run in a
// fresh process (threadsafe death-test style) so no bus connection is cached.
TEST(SecretServiceKeyStoreUnreachableTest, NoSessionBusIsUnavailableNotMissing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantrel-test-bus", 1);
        std::unique_ptr<KeyStore> store = make_system_key_store();
        auto got = store->get("vantrel-test-account", "com.vantrel.test");
        auto stored = store->store("vantrel-test-account", "com.vantrel.test", "secret");
        const bool unavailable = !got.ok() && got.error().kind == KeyStoreError::Kind::Unavailable && !stored.ok() &&
                                 stored.error().kind == KeyStoreError::Kind::Unavailable;
        std::exit(unavailable ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A Secret Service that never answers: every call gives up after its wait
// (shortened here) and reads as out of reach, so start-up goes on without the
// store. Without the wait each call would hang until the bus's own reply
// timeout, or for ever on a prompt that never completes. Runs in a fresh
// process on a bus of its own.
TEST(SecretServiceKeyStoreUnreachableTest, AServiceThatNeverAnswersIsOutOfReachAfterTheWait) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        char dir_template[] = "/tmp/vantrel-silent-XXXXXX";
        if (mkdtemp(dir_template) == nullptr) std::exit(2);
        const fs::path dir = dir_template;
        auto daemon = Child::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, dir / "dbus.err");
        if (!daemon) std::exit(3);
        const auto address = daemon->wait_for_line("", 10s);
        if (!address || address->empty()) std::exit(4);
        setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
        if (!own_without_answering("org.freedesktop.secrets", *address)) std::exit(5);

        std::unique_ptr<KeyStore> store = make_system_key_store({200ms, 300ms});
        const auto start = std::chrono::steady_clock::now();
        auto got = store->get("vantrel-test-account", "com.vantrel.test");
        auto stored = store->store("vantrel-test-account", "com.vantrel.test", "secret");
        const auto took = std::chrono::steady_clock::now() - start;

        bool ok = true;
        for (const auto* error : {got.ok() ? nullptr : &got.error(), stored.ok() ? nullptr : &stored.error()}) {
          if (error == nullptr || error->kind != KeyStoreError::Kind::Unavailable ||
              error->detail != "no answer from the Secret Service within 200 ms while connecting") {
            std::fprintf(stderr, "unexpected answer: %s\n", error ? error->detail.c_str() : "ok");
            ok = false;
          }
        }
        // Far below the bus's 25 s reply timeout: the store's own wait ended
        // the calls.
        if (took > 10s) {
          std::fprintf(stderr, "took %lld ms\n",
                       static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
          ok = false;
        }
        daemon->stop();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform

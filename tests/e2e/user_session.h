#pragma once
// A desktop user's session services for the program a test starts: a
// session bus of the test's own, with gnome-keyring on it holding a login
// keyring made and unlocked with a test password, as a login leaves them.
// Both get the test's folders, so nothing is written into the home of the
// user running the tests. The bus gets the test's display, for the services
// it starts on demand (the accessibility bus); the keyring gets none, so its
// prompter can never show a window there.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/keyring_test_support.h"

namespace vantrel::e2e {

class UserSession {
 public:
  // `folders`: the program's HOME and XDG folders ("HOME=/tmp/...", ...);
  // `logs`: a folder for the services' standard error.
  UserSession(const std::vector<std::string>& folders, const std::filesystem::path& logs) {
    using platform::keyring_test::Child;
    using platform::keyring_test::read_file;
    using namespace std::chrono_literals;
    auto bus = Child::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, folders, logs / "dbus.err");
    if (!bus) {
      error_ = "cannot start dbus-daemon";
      return;
    }
    bus_ = *bus;
    auto address = bus_->wait_for_line("", 10s);
    if (!address || address->empty()) {
      error_ = "dbus-daemon gave no address: " + read_file(logs / "dbus.err");
      return;
    }
    address_ = *address;
    std::vector<std::string> env = folders;
    env.insert(env.end(), {"DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=" + address_});
    auto keyring =
        Child::start({"gnome-keyring-daemon", "--foreground", "--replace", "--components=secrets", "--unlock"}, env,
                     logs / "keyring.err");
    if (!keyring) {
      error_ = "cannot start gnome-keyring-daemon";
      return;
    }
    keyring_ = *keyring;
    const std::string password = "vantrel-test-password";
    (void)!::write(keyring_->in, password.data(), password.size());
    ::close(keyring_->in);
    keyring_->in = -1;
    if (!keyring_->wait_for_line("GNOME_KEYRING_CONTROL=", 20s)) {
      error_ = "the keyring did not start: " + read_file(logs / "keyring.err");
      return;
    }
    GDBusConnection* connection = platform::keyring_test::connect_to_bus(address_);
    if (!connection) {
      error_ = "cannot connect to the session bus";
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!platform::keyring_test::name_has_owner("org.freedesktop.secrets", connection) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
    if (!platform::keyring_test::name_has_owner("org.freedesktop.secrets", connection)) {
      error_ = "no owner of org.freedesktop.secrets";
    }
    g_object_unref(connection);
  }
  ~UserSession() {
    if (keyring_) keyring_->stop();
    if (bus_) bus_->stop();
  }
  UserSession(const UserSession&) = delete;
  UserSession& operator=(const UserSession&) = delete;

  // Empty once the services are up; otherwise why they are not.
  const std::string& error() const { return error_; }
  // The bus's address, for DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }

 private:
  std::optional<platform::keyring_test::Child> bus_, keyring_;
  std::string address_;
  std::string error_;
};

// Removes a test's folder once the services of its session have ended:
// the helpers the bus started on demand leave on their own a moment after
// it, and may still write in the home meanwhile.
inline void remove_test_folder(const std::filesystem::path& folder) {
  std::error_code error;
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::filesystem::remove_all(folder, error);
    if (!error) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace vantrel::e2e

#pragma once
// For tests that claim a well-known name the desktop owns (the portal, the
// file manager): a session bus of the test's own, so that tests running side
// by side on the suite's bus do not take the name from each other. It starts
// a dbus-daemon, points DBUS_SESSION_BUS_ADDRESS at it for this process and
// stops it when destroyed. Create it before anything in the process connects
// to the session bus: GIO keeps the first connection it makes.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/keyring_test_support.h"

namespace platform::testing_support {

class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_address_ = old;
    const std::filesystem::path error_file =
        std::filesystem::temp_directory_path() / ("vantrel-bus-" + std::to_string(getpid()) + ".err");
    auto daemon =
        keyring_test::Child::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, error_file);
    if (!daemon) {
      error_ = "cannot start dbus-daemon";
      return;
    }
    daemon_ = *daemon;
    auto address = daemon_->wait_for_line("", std::chrono::seconds(10));
    if (!address || address->empty()) {
      error_ = "dbus-daemon gave no address: " + keyring_test::read_file(error_file);
    } else {
      setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    }
    std::filesystem::remove(error_file);
  }
  ~PrivateSessionBus() {
    if (daemon_) daemon_->stop();
    if (old_address_) {
      setenv("DBUS_SESSION_BUS_ADDRESS", old_address_->c_str(), 1);
    } else {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // Empty once the bus is up; otherwise why it is not.
  const std::string& error() const { return error_; }

 private:
  std::optional<keyring_test::Child> daemon_;
  std::optional<std::string> old_address_;
  std::string error_;
};

}  // namespace platform::testing_support

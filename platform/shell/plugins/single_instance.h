#pragma once
// One running instance per user.
//
// The first process listens on a Unix socket, $XDG_RUNTIME_DIR/<identifier>.sock
// (mode 0600; without $XDG_RUNTIME_DIR a folder of mode 0700,
// <temp>/<identifier>-<uid>, holds it). A later launch connects, sends
// {"args": [...], "cwd": "..."} (its arguments after the program name and its
// working folder, compact JSON, ended by closing its side), waits for the
// one-byte acknowledgement and leaves the process at once. The first process
// accepts only peers of its own user, then calls the second-launch callback
// on the main thread and emits the back-end event "single-instance://second-launch"
// with the same object (the deep-link plug-in reads URLs from it).
//
// A socket left behind by a process that died is found stale (nobody
// accepts) and claimed. A launch that finds nobody listening decides under an
// flock on "<socket>.lock" beside it, so that of launches racing on one stale
// socket exactly one becomes the instance and the others hand over to it.
#include <sys/un.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/named_thread.h"
#include "platform/shell/plugin.h"
#include "platform/unique_fd.h"

namespace platform::shell::plugins {

inline constexpr const char* kSecondLaunchEvent = "single-instance://second-launch";

using SecondLaunchCallback = std::function<void(AppHandle& app, std::vector<std::string> args, std::string cwd)>;

struct SingleInstanceOptions {
  SecondLaunchCallback on_second_instance = {};
  // This launch's arguments after the program name; default: the process's.
  std::optional<std::vector<std::string>> args = {};
  std::optional<std::filesystem::path> socket_path = {};
  // What a launch that handed over does next; default: leave the process
  // with status 0. When it returns, the start fails instead.
  std::function<void()> on_handed_over = {};
};

// The socket path for `identifier` (creates the fallback folder).
sorvane::Result<std::filesystem::path> single_instance_socket_path(const std::string& identifier);

class SingleInstancePlugin : public Plugin {
 public:
  explicit SingleInstancePlugin(SingleInstanceOptions options) : options_(std::move(options)) {}
  ~SingleInstancePlugin() override;

  std::string name() const override { return "single-instance"; }
  sorvane::Result<void> initialize(AppHandle& app) override;

 private:
  // Sends this launch to a listener on `address`: true when one accepted.
  sorvane::Result<bool> hand_over(const sockaddr_un& address);
  sorvane::Result<void> finish_handing_over();
  void serve(AppHandle& app);
  void serve_one(AppHandle& app, int connection);

  SingleInstanceOptions options_;
  std::filesystem::path path_;
  UniqueFd listener_;
  UniqueFd stop_;  // an eventfd the server thread also polls
  Thread thread_;
};

}  // namespace platform::shell::plugins

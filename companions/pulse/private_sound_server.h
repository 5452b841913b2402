#pragma once
// For tests and benchmarks: a private sound server of their own, Debian's
// `pulseaudio` run in the foreground with a temporary runtime folder and
// only these modules: two null sinks, "speakers" (default output) and
// "headphones", two null sources "mic" (default input) and "linein", and the native
// protocol on the socket "<folder>/native" without authentication. While it
// runs, PULSE_SERVER names it in this process's environment, so every
// program started from here talks to it. The server refuses to run as root:
// under root it runs as "nobody" through `runuser`, in a folder that user
// owns. Stopping ends its process group and removes the folder.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace pulse::testing {

class PrivateSoundServer {
 public:
  PrivateSoundServer() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sound-server-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    dir_ = pattern;
    std::vector<std::string> args;
    std::string program = "pulseaudio";
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (nobody == nullptr || chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return;
      program = "runuser";
      // runuser gives the user's own HOME; env hands the folder back.
      args = {"-u", "nobody", "--", "env", "HOME=" + dir_.string(), "XDG_RUNTIME_DIR=" + dir_.string(), "pulseaudio"};
    }
    for (std::string arg :
         {"-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1", "--disallow-exit", "--disable-shm=yes"}) {
      args.push_back(arg);
    }
    for (const std::string& module : std::vector<std::string>{
             "module-null-sink sink_name=speakers sink_properties=device.description=Speakers",
             "module-null-sink sink_name=headphones sink_properties=device.description=Headphones",
             "module-null-source source_name=mic description=Microphone",
             "module-null-source source_name=linein description=Line-In",
             // Last: once the socket answers, the devices are there.
             "module-native-protocol-unix auth-anonymous=1 socket=" + socket().string(),
         }) {
      args.push_back("-L");
      args.push_back(module);
    }
    platform::Command command{program, args, dir_, {{"HOME", dir_.string()}, {"XDG_RUNTIME_DIR", dir_.string()}}};
    auto child = platform::start_program(command, {.out = platform::Stdio::Null, .err = platform::Stdio::Null});
    if (!child) return;
    child_.emplace(std::move(*child));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (answers()) {
        ready_ = true;
        ::setenv("PULSE_SERVER", address().c_str(), 1);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  ~PrivateSoundServer() {
    if (ready_) ::unsetenv("PULSE_SERVER");
    if (child_) {
      ::kill(-child_->pid(), SIGTERM);
      (void)child_->wait();
    }
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

  bool ready() const { return ready_; }
  // The value of PULSE_SERVER that names this server.
  std::string address() const { return "unix:" + socket().string(); }

 private:
  std::filesystem::path socket() const { return dir_ / "native"; }

  bool answers() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket().c_str(), sizeof(address.sun_path) - 1);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
  }

  std::filesystem::path dir_;
  std::optional<platform::ChildProcess> child_;
  bool ready_ = false;
};

}  // namespace pulse::testing

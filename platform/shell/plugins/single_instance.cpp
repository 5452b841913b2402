#include "platform/shell/plugins/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/paths.h"
#include "platform/shell/app_handle.h"
#include "platform/shell/json_text.h"
#include "platform/shell/plugins/deep_link.h"

namespace platform::shell::plugins {
namespace {

constexpr std::size_t kMaxMessage = 1 << 20;
constexpr int kPeerTimeoutMs = 5000;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

sorvane::Result<sockaddr_un> address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto& text = path.native();
  if (text.size() >= sizeof(address.sun_path)) return sorvane::err("socket path too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

UniqueFd unix_socket() { return UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

// Waits until `fd` is ready for `events`; false on time-out or error.
bool poll_ready(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  int n;
  do {
    n = ::poll(&p, 1, timeout_ms);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string working_folder() {
  std::error_code error;
  auto cwd = std::filesystem::current_path(error);
  return error ? std::string() : cwd.string();
}

// Takes the lock file "<socket>.lock" (owner-only, never followed through a
// link), waiting for a launch that holds it; the lock goes with the
// descriptor. The file itself stays: removing it would let a launch lock a
// new file while another still holds the old one.
sorvane::Result<UniqueFd> lock_beside(const std::filesystem::path& socket) {
  const auto path = socket.native() + ".lock";
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return sorvane::err(errno_text("open lock file"));
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return sorvane::err(errno_text("lock"));
  }
  return fd;
}

}  // namespace

sorvane::Result<std::filesystem::path> single_instance_socket_path(const std::string& identifier) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    return std::filesystem::path(runtime) / (identifier + ".sock");
  }
  auto folder = platform::paths().temp_dir() / (identifier + "-" + std::to_string(::getuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return sorvane::err(errno_text("mkdir"));
  struct stat info {};
  // Another user's folder (or a link planted in /tmp) is never used.
  if (::lstat(folder.c_str(), &info) != 0) return sorvane::err(errno_text("lstat"));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    return sorvane::err("unsafe folder for the instance socket: " + folder.string());
  }
  return folder / (identifier + ".sock");
}

sorvane::Result<bool> SingleInstancePlugin::hand_over(const sockaddr_un& address) {
  UniqueFd client = unix_socket();
  if (!client) return sorvane::err(errno_text("socket"));
  if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Nobody accepts (a socket file left by a process that died, or one
    // bound and not yet listening) or no file at all.
    if (errno == ECONNREFUSED || errno == ENOENT) return false;
    return sorvane::err(errno_text("connect"));
  }
  nlohmann::json message{{"args", options_.args ? *options_.args : process_arguments()}, {"cwd", working_folder()}};
  if (send_all(client.get(), write_json_text(message))) {
    ::shutdown(client.get(), SHUT_WR);
    char ack = 0;
    if (poll_ready(client.get(), POLLIN, kPeerTimeoutMs)) (void)!::recv(client.get(), &ack, 1, 0);
  }
  return true;
}

sorvane::Result<void> SingleInstancePlugin::finish_handing_over() {
  if (options_.on_handed_over) {
    options_.on_handed_over();
  } else {
    std::fflush(nullptr);
    ::_exit(0);
  }
  return sorvane::err("another instance is running");
}

SingleInstancePlugin::~SingleInstancePlugin() {
  if (stop_) {
    std::uint64_t one = 1;
    (void)!::write(stop_.get(), &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  if (listener_) ::unlink(path_.c_str());
}

sorvane::Result<void> SingleInstancePlugin::initialize(AppHandle& app) {
  if (options_.socket_path) {
    path_ = *options_.socket_path;
  } else {
    SORVANE_ASSIGN_OR_RETURN(auto path, single_instance_socket_path(app.identity().identifier));
    path_ = path;
  }
  auto address = address_of(path_);
  if (!address) return address.take_err();

  // A launch that finds someone listening hands over at once. Otherwise it
  // decides under the lock file beside the socket: whoever holds the lock
  // either finds a listener that claimed the socket before it (and hands
  // over) or claims the socket itself (a file nobody accepts on is left by a
  // process that died), binding and listening before it lets go. So of
  // several launches racing on one stale socket exactly one becomes the
  // instance.
  auto handed = hand_over(*address);
  if (!handed) return handed.take_err();
  if (*handed) return finish_handing_over();

  auto lock = lock_beside(path_);
  if (!lock) return lock.take_err();
  handed = hand_over(*address);
  if (!handed) return handed.take_err();
  if (*handed) return finish_handing_over();
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) return sorvane::err("not a socket: " + path_.string());
    ::unlink(path_.c_str());
  }
  UniqueFd server = unix_socket();
  if (!server) return sorvane::err(errno_text("socket"));
  if (::bind(server.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return sorvane::err(errno_text("bind"));
  }
  ::chmod(path_.c_str(), 0600);
  if (::listen(server.get(), 8) != 0) return sorvane::err(errno_text("listen"));
  listener_ = std::move(server);
  lock->reset();  // the socket listens: later launches find it

  stop_ = UniqueFd(::eventfd(0, EFD_CLOEXEC));
  if (!stop_) return sorvane::err(errno_text("eventfd"));
  SORVANE_ASSIGN_OR_RETURN(auto thread, start_thread({.name = "single-instance"}, [this, &app] { serve(app); }));
  thread_ = std::move(thread);
  return sorvane::ok();
}

void SingleInstancePlugin::serve(AppHandle& app) {
  for (;;) {
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "single instance: %s\n", std::strerror(errno));
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection) serve_one(app, connection.get());
  }
}

void SingleInstancePlugin::serve_one(AppHandle& app, int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) return;
  std::string text;
  char buffer[4096];
  while (text.size() <= kMaxMessage) {
    if (!poll_ready(connection, POLLIN, kPeerTimeoutMs)) return;
    ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  auto message = read_json_text(text);
  if (!message || !message->is_object() || !(*message)["args"].is_array() || !(*message)["cwd"].is_string()) return;
  std::vector<std::string> args;
  for (const auto& arg : (*message)["args"]) {
    if (!arg.is_string()) return;
    args.push_back(arg);
  }
  send_all(connection, "1");
  app.post_to_main([this, &app, args = std::move(args), cwd = (*message)["cwd"].get<std::string>(),
                    payload = std::move(*message)]() mutable {
    if (options_.on_second_instance) options_.on_second_instance(app, args, cwd);
    app.emit(kSecondLaunchEvent, payload);
  });
}

}  // namespace platform::shell::plugins

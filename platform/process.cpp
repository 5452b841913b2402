#include "platform/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <thread>

#include "platform/os_error.h"

extern char** environ;

namespace fs = std::filesystem;

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// What the child reports through the status pipe when it cannot exec.
struct ChildFailure {
  int step;  // 0: working folder, 1: exec
  int error_number;
};

// Everything the child needs, prepared before fork: between fork and exec the
// child may only call async-signal-safe functions, so nothing is allocated
// there.
struct Launch {
  std::string path;  // the program to exec
  std::vector<std::string> argv_storage;
  std::vector<std::string> env_storage;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string working_dir;
  bool has_working_dir = false;
  sigset_t empty_mask;
  int max_fd = 0;
  bool end_with_starter = false;
  pid_t starter = 0;  // our pid, to notice that we ended before the child asked
};

std::vector<std::string> child_environment(const Command& command) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : command.env) {
      if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
        replaced = true;
        break;
      }
    }
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : command.env) env.push_back(name + "=" + value);
  return env;
}

bool is_executable_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The PATH of the child: the extra environment's when it sets one, else ours,
// else the usual system folders.
std::string search_path(const Command& command) {
  for (auto it = command.env.rbegin(); it != command.env.rend(); ++it) {
    if (it->first == "PATH") return it->second;
  }
  if (const char* path = std::getenv("PATH")) return path;
  return "/usr/local/bin:/usr/bin:/bin";
}

sorvane::Result<std::string> find_program(const Command& command) {
  if (command.program.empty()) return sorvane::err("cannot start a program without a name");
  if (command.program.find('/') != std::string::npos) return command.program;
  const std::string path = search_path(command);
  std::string_view dirs = path;
  while (true) {
    std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + command.program;
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return sorvane::err("cannot start " + command.program + ": program not found on PATH");
}

sorvane::Result<Launch> prepare(const Command& command) {
  SORVANE_ASSIGN_OR_RETURN(auto path, find_program(command));
  Launch launch;
  launch.path = std::move(path);
  launch.argv_storage.push_back(command.program);
  launch.argv_storage.insert(launch.argv_storage.end(), command.args.begin(), command.args.end());
  launch.env_storage = child_environment(command);
  for (auto& a : launch.argv_storage) launch.argv.push_back(a.data());
  launch.argv.push_back(nullptr);
  for (auto& e : launch.env_storage) launch.envp.push_back(e.data());
  launch.envp.push_back(nullptr);
  if (command.working_dir) {
    launch.working_dir = command.working_dir->string();
    launch.has_working_dir = true;
  }
  sigemptyset(&launch.empty_mask);
  rlimit limit{};
  launch.max_fd = (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
                      ? static_cast<int>(limit.rlim_cur)
                      : 65536;
  return launch;
}

sorvane::Result<std::pair<UniqueFd, UniqueFd>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return sorvane::err("cannot create a pipe: " + os_error_text(errno));
  return std::pair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

[[noreturn]] void child_fail(int status_fd, int step) {
  ChildFailure failure{step, errno};
  [[maybe_unused]] ssize_t n = ::write(status_fd, &failure, sizeof failure);
  ::_exit(127);
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_child(const Launch& launch, const int stdio[3], int status_fd) {
  if (launch.end_with_starter) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != launch.starter) ::_exit(0);  // we are already gone
  }
  ::setpgid(0, 0);
  ::sigprocmask(SIG_SETMASK, &launch.empty_mask, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  for (int target = 0; target < 3; ++target) {
    int fd = stdio[target];
    if (fd < 0) continue;
    if (fd == target) {
      ::fcntl(fd, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
    } else if (::dup2(fd, target) < 0) {
      child_fail(status_fd, 1);
    }
  }
  if (launch.has_working_dir && ::chdir(launch.working_dir.c_str()) != 0) child_fail(status_fd, 0);
  // Nothing of ours beyond the standard three survives exec. The status pipe
  // is already close-on-exec, so marking is enough and keeps it open for a
  // failure report.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < launch.max_fd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::execve(launch.path.c_str(), launch.argv.data(), launch.envp.data());
  child_fail(status_fd, 1);
}

void wait_for_exit(pid_t pid, int* status) {
  while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

ExitStatus to_exit_status(int status) {
  ExitStatus result;
  if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// Starts the child through the C library's spawn, which shares our memory
// until exec instead of copying our page tables as fork does: with a few
// hundred megabytes mapped (the web view, the index) a fork costs several
// times the whole start of a small program.
sorvane::Result<pid_t> spawn_sharing_memory(const Launch& launch, const std::string& program, const int stdio[3]) {
  const auto failed = [&](int error) { return sorvane::err("cannot start " + program + ": " + os_error_text(error)); };
  posix_spawn_file_actions_t actions;
  if (int error = ::posix_spawn_file_actions_init(&actions)) return failed(error);
  posix_spawnattr_t attributes;
  if (int error = ::posix_spawnattr_init(&attributes)) {
    ::posix_spawn_file_actions_destroy(&actions);
    return failed(error);
  }
  int error = 0;
  // dup2 of a descriptor onto itself clears its close-on-exec flag.
  for (int target = 0; target < 3 && error == 0; ++target) {
    if (stdio[target] >= 0) error = ::posix_spawn_file_actions_adddup2(&actions, stdio[target], target);
  }
  if (error == 0 && launch.has_working_dir) {
    error = ::posix_spawn_file_actions_addchdir_np(&actions, launch.working_dir.c_str());
  }
  if (error == 0) error = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  if (error == 0) {
    error =
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  if (error == 0) error = ::posix_spawnattr_setpgroup(&attributes, 0);
  if (error == 0) error = ::posix_spawnattr_setsigmask(&attributes, &launch.empty_mask);
  if (error == 0) error = ::posix_spawnattr_setsigdefault(&attributes, &default_signals);
  pid_t pid = -1;
  if (error == 0) {
    error = ::posix_spawn(&pid, launch.path.c_str(), &actions, &attributes, launch.argv.data(), launch.envp.data());
  }
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return failed(error);
  return pid;
}

// Starts the child with the given standard descriptors (-1: inherit ours) and
// returns once it has exec'd, or the reason it could not.
sorvane::Result<pid_t> spawn(const Command& command, const int stdio[3], bool end_with_starter = false) {
  SORVANE_ASSIGN_OR_RETURN(auto launch, prepare(command));
  // Spawn reports a working folder it cannot enter like any other failure, so
  // that one is checked first to name it.
  if (launch.has_working_dir && ::access(launch.working_dir.c_str(), X_OK) != 0) {
    return sorvane::err("cannot enter " + launch.working_dir + ": " + os_error_text(errno));
  }
  // Only a child that must end with us needs code of ours between fork and
  // exec (the parent-death signal).
  if (!end_with_starter) return spawn_sharing_memory(launch, command.program, stdio);
  launch.end_with_starter = end_with_starter;
  launch.starter = ::getpid();
  SORVANE_ASSIGN_OR_RETURN(auto status_pipe, make_pipe());
  auto& [status_read, status_write] = status_pipe;

  pid_t pid = ::fork();
  if (pid < 0) return sorvane::err("cannot start " + command.program + ": " + os_error_text(errno));
  if (pid == 0) exec_child(launch, stdio, status_write.get());

  ::setpgid(pid, pid);  // also done by the child; whichever runs first wins
  status_write.reset();
  ChildFailure failure{};
  ssize_t n;
  do {
    n = ::read(status_read.get(), &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof failure)) {
    int status;
    wait_for_exit(pid, &status);
    if (failure.step == 0) {
      return sorvane::err("cannot enter " + launch.working_dir + ": " + os_error_text(failure.error_number));
    }
    return sorvane::err("cannot start " + command.program + ": " + os_error_text(failure.error_number));
  }
  return pid;  // the status pipe closed on exec
}

UniqueFd open_null(int flags) { return UniqueFd(::open("/dev/null", flags | O_CLOEXEC)); }

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is there; closes `fd` at end of file. False when `sink` would
// pass `limit` (it then holds its first `limit` bytes).
bool drain_pipe(UniqueFd& fd, std::string& sink, std::size_t limit = std::string::npos) {
  char buffer[65536];
  while (fd) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      const auto got = static_cast<std::size_t>(n);
      if (got > limit - sink.size()) {
        sink.append(buffer, limit - sink.size());
        return false;
      }
      sink.append(buffer, got);
    } else if (n == 0) {
      fd.reset();
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN) {
      return true;
    } else {
      fd.reset();
    }
  }
  return true;
}

// Blocks SIGPIPE on this thread while input is fed, so that a child that stops
// reading gives EPIPE instead of ending us; a SIGPIPE raised meanwhile is
// consumed before the old mask comes back.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlock() {
    timespec zero{};
    while (sigtimedwait(&pipe_, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipe_;
  sigset_t old_;
};

}  // namespace

std::string ExitStatus::describe() const {
  if (code) return "exit status " + std::to_string(*code);
  if (signal) {
    const char* name = sigabbrev_np(*signal);
    return "signal " + std::to_string(*signal) + (name ? " (" + std::string(name) + ")" : "");
  }
  return "unknown status";
}

std::string ExitStatus::display() const {
  if (code) return "exit status: " + std::to_string(*code);
  if (signal) {
    const char* name = sigabbrev_np(*signal);
    return "signal: " + std::to_string(*signal) + (name ? " (SIG" + std::string(name) + ")" : "");
  }
  return "unknown status";
}

sorvane::Result<Output> run_program(const Command& command, const RunOptions& options) {
  SORVANE_ASSIGN_OR_RETURN(auto out_pipe, make_pipe());
  SORVANE_ASSIGN_OR_RETURN(auto err_pipe, make_pipe());
  UniqueFd in_read, in_write;
  if (options.input) {
    SORVANE_ASSIGN_OR_RETURN(auto in_pipe, make_pipe());
    in_read = std::move(in_pipe.first);
    in_write = std::move(in_pipe.second);
  } else {
    in_read = open_null(O_RDONLY);
  }

  // A plain time point and a flag: g++ 12 misreads an optional one here.
  const bool limited = options.time_limit.has_value();
  const SteadyClock::time_point deadline =
      limited ? SteadyClock::now() + *options.time_limit : SteadyClock::time_point::max();
  SigpipeBlock sigpipe_block;
  const int stdio[3] = {in_read.get(), out_pipe.second.get(), err_pipe.second.get()};
  SORVANE_ASSIGN_OR_RETURN(auto pid, spawn(command, stdio));
  in_read.reset();
  out_pipe.second.reset();
  err_pipe.second.reset();

  UniqueFd& out = out_pipe.first;
  UniqueFd& err = err_pipe.first;
  set_nonblocking(out.get());
  set_nonblocking(err.get());
  if (in_write) set_nonblocking(in_write.get());
  // Readable when the child ends (through the system call: the C library's
  // declaration of pidfd_open lacks C linkage for C++ callers), so that a child that closed its outputs
  // early still cannot outlive the time limit unnoticed.
  UniqueFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  Output result;
  const std::size_t limit = options.output_limit.value_or(std::string::npos);
  std::string_view input = options.input ? std::string_view(*options.input) : std::string_view();
  if (in_write && input.empty()) in_write.reset();
  bool exited = false;

  // Work is left while an output is open, input is pending, or (with a time
  // limit) the child has not ended.
  auto busy = [&] { return out || err || in_write || (limited && exit_fd && !exited); };
  while (busy()) {
    if (limited && SteadyClock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    pollfd fds[4];
    nfds_t count = 0;
    auto add = [&](const UniqueFd& fd, short events) {
      if (fd) fds[count++] = pollfd{fd.get(), events, 0};
    };
    add(out, POLLIN);
    add(err, POLLIN);
    add(in_write, POLLOUT);
    if (limited && !exited) add(exit_fd, POLLIN);

    int timeout = -1;
    if (limited) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
      timeout = static_cast<int>(std::max<long long>(0, left));
    }
    int ready = ::poll(fds, count, timeout);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (out && fds[i].fd == out.get()) {
        result.over_limit |= !drain_pipe(out, result.out, limit);
      } else if (err && fds[i].fd == err.get()) {
        result.over_limit |= !drain_pipe(err, result.err, limit);
      } else if (in_write && fds[i].fd == in_write.get()) {
        ssize_t n = ::write(in_write.get(), input.data(), input.size());
        if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
        // EPIPE: the child stopped reading; the rest of the input is dropped.
        if (input.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) in_write.reset();
      } else if (exit_fd && fds[i].fd == exit_fd.get()) {
        exited = true;
      }
    }
    if (result.over_limit) {
      ::kill(-pid, SIGKILL);
      break;
    }
  }
  out.reset();
  err.reset();
  in_write.reset();

  int status = 0;
  wait_for_exit(pid, &status);
  result.status = to_exit_status(status);
  return result;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::move(other.status_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    reap_in_background();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::move(other.status_);
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { reap_in_background(); }

void ChildProcess::reap_in_background() {
  if (pid_ < 0 || status_) return;
  pid_t pid = std::exchange(pid_, -1);
  try {
    std::thread([pid] {
      int status;
      wait_for_exit(pid, &status);
    }).detach();
  } catch (const std::exception&) {
    // No thread to wait with: take the status if it is already there; a
    // child still running is left to be reaped when we end.
    int status;
    ::waitpid(pid, &status, WNOHANG);
  }
}

sorvane::Result<ExitStatus> ChildProcess::wait() {
  if (status_) return *status_;
  if (pid_ < 0) return sorvane::err("no process to wait for");
  int status = 0;
  if (::waitpid(pid_, &status, 0) < 0) {
    if (errno == EINTR) return wait();
    return sorvane::err("cannot wait for process " + std::to_string(pid_) + ": " + os_error_text(errno));
  }
  status_ = to_exit_status(status);
  return *status_;
}

sorvane::Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
  if (status_) return status_;
  if (pid_ < 0) return sorvane::err("no process to wait for");
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done < 0) {
    return sorvane::err("cannot wait for process " + std::to_string(pid_) + ": " + os_error_text(errno));
  }
  if (done == 0) return std::optional<ExitStatus>();
  status_ = to_exit_status(status);
  return status_;
}

sorvane::Result<void> ChildProcess::kill(int signal) {
  if (pid_ < 0 || status_) return sorvane::err("the process has already ended");
  if (::kill(pid_, signal) != 0) {
    return sorvane::err("cannot signal process " + std::to_string(pid_) + ": " + os_error_text(errno));
  }
  return sorvane::ok();
}

sorvane::Result<ChildProcess> start_program(const Command& command, StartOptions options) {
  UniqueFd in = options.in_fd < 0 ? open_null(O_RDONLY) : UniqueFd();
  UniqueFd child_out, child_err, our_out, our_err;
  auto connect = [&](Stdio mode, UniqueFd& child_end, UniqueFd& our_end) -> sorvane::Result<void> {
    if (mode == Stdio::Null) child_end = open_null(O_WRONLY);
    if (mode == Stdio::Pipe) {
      SORVANE_ASSIGN_OR_RETURN(auto pipe, make_pipe());
      our_end = std::move(pipe.first);
      child_end = std::move(pipe.second);
    }
    return sorvane::ok();
  };
  if (options.out_fd < 0) SORVANE_TRY(connect(options.out, child_out, our_out));
  SORVANE_TRY(connect(options.err, child_err, our_err));

  const int in_fd = options.in_fd < 0 ? in.get() : options.in_fd;
  const int out_fd = options.out_fd >= 0 ? options.out_fd : child_out ? child_out.get() : -1;
  const int stdio[3] = {in_fd, out_fd, child_err ? child_err.get() : -1};
  SORVANE_ASSIGN_OR_RETURN(auto pid, spawn(command, stdio, options.end_with_starter));
  return ChildProcess(pid, std::move(our_out), std::move(our_err));
}

}  // namespace platform

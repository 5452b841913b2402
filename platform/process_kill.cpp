/*
 * Kills a process only while it still matches what the caller saw. kill_checked rejects unusable
 * pids, opens a pidfd, has read_identity fetch one string from the proc folder, compares it and
 * signals through that same pidfd. A step that fails returns an error starting with the pid, and
 * nothing is signalled.
 */
#include "platform/process_kill.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <system_error>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

constexpr std::size_t kCommBytes = 15;

sorvane::Result<std::string> read_identity(const std::filesystem::path& dir, const ExpectedProcess& expected) {
  if (!expected.exe.empty()) {
    std::error_code error;
    auto exe = std::filesystem::read_symlink(dir / "exe", error);
    // An unreadable link is an error with no fallback to the name, which would be a weaker match.
    if (error) return sorvane::err("its executable cannot be read: " + error.message());
    return exe.string();
  }
  std::ifstream comm(dir / "comm");
  std::string name;
  if (!comm || !std::getline(comm, name)) return sorvane::err(std::string("its name cannot be read"));
  return name;
}

}  // namespace

sorvane::Result<void> kill_checked(std::int64_t pid, const ExpectedProcess& expected,
                                   const std::filesystem::path& proc_root) {
  const std::string label = "pid " + std::to_string(pid);
  if (pid <= 1) return sorvane::err(label + " is never killed");
  if (pid == ::getpid()) return sorvane::err(label + " is this program");
  // Has to come before the cast to pid_t below, where 4294967297 would wrap to 1.
  if (pid > INT_MAX) return sorvane::err(label + ": no such process");

  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u)));
  if (!pidfd) return sorvane::err(label + ": " + os_error_text(errno));

  // Read after the pidfd pins the process: a process that has ended since
  // cannot be signalled through it, whatever now holds the number.
  auto identity = read_identity(proc_root / std::to_string(pid), expected);
  if (!identity) return sorvane::err(label + ": " + identity.error());
  // The kernel has already cut comm, so an expected name "background-indexer" is compared as
  // "background-inde"; a path is compared whole.
  const std::string wanted = expected.exe.empty() ? expected.name.substr(0, kCommBytes) : expected.exe;
  if (*identity != wanted) return sorvane::err(label + " runs \"" + *identity + "\", not \"" + wanted + "\"");

  if (::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0u) != 0) {
    return sorvane::err(label + ": " + os_error_text(errno));
  }
  return sorvane::ok();
}

}  // namespace platform

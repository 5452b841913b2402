#pragma once
// Killing a process the user picked from the process list.
//
// A pid from a list can be stale: the process may have ended and its number
// gone to another one. So the process is first pinned with a pidfd, then its
// identity is read from /proc and compared with what the list showed, and
// SIGKILL goes through the pidfd. Should the pinned process end between the
// check and the signal, the signal fails rather than reaching whoever took
// the number over.
//
// Never signalled: pid 1 and anything below, and this program itself.
#include <cstdint>
#include <filesystem>
#include <string>

#include "sorvane-common/result.h"

namespace platform {

// What the list showed of the process.
struct ExpectedProcess {
  // The executable's path; /proc/<pid>/exe must read exactly this.
  std::string exe;
  // Checked only when `exe` is empty: /proc/<pid>/comm must equal the name
  // cut to the 15 bytes the kernel keeps.
  std::string name;
};

// Sends SIGKILL to `pid` when it is still `expected`; the error says why
// nothing was sent. Does not wait for the process to end.
sorvane::Result<void> kill_checked(std::int64_t pid, const ExpectedProcess& expected,
                                   const std::filesystem::path& proc_root = "/proc");

}  // namespace platform

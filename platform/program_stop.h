#pragma once
// Stopping the program on a broken invariant.
//
// stop_program(message) is what the program does when it cannot go on: a
// resource start-up needs is missing, a once-set handle is unset, a thread
// cannot be started. It reports the failure and ends the process with
// kStopStatus; it never returns.
//
// The report goes to the fatal hook. Until one is installed (the crash report
// installs itself during start-up) the default message is written to standard
// error:
//
//   thread '<name>' stopped at <file>:<line>:<column>:
//   <message>
//
// The hook also receives the uncaught errors of thread bodies (see
// named_thread.h), which end only their own thread.
//
// Tests replace the exit step with set_exit_hook (a hook that throws) so they
// can check the report without the process ending.

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace platform {

// The exit status of a stopped program.
inline constexpr int kStopStatus = 101;

struct FatalError {
  std::string message;
  std::string location;  // "file:line:column", or "unknown location"
  std::string thread;    // reported_thread_name() (thread_name.h)
};

using FatalHook = std::function<void(const FatalError&)>;
using ExitHook = std::function<void(int status)>;

// Installs the hook that reports fatal errors; an empty hook restores the
// default message. Returns the previous hook.
FatalHook set_fatal_hook(FatalHook hook);

// Replaces the step that ends the process (default: flush standard output and
// _exit). When the hook returns instead of leaving, the process aborts.
// Returns the previous hook.
ExitHook set_exit_hook(ExitHook hook);

// Hands `error` to the fatal hook, or writes the default message. Never fails.
void report_fatal(const FatalError& error) noexcept;

// The default message for `error`, as written to standard error.
std::string default_fatal_message(const FatalError& error);

// A FatalError for `message` raised on the calling thread at `where`.
FatalError fatal_error_here(std::string_view message, std::source_location where = std::source_location::current());

[[noreturn]] void stop_program(std::string_view message, std::source_location where = std::source_location::current());
// The same for a failure already described.
[[noreturn]] void stop_program(const FatalError& error);

}  // namespace platform

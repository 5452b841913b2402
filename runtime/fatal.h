#pragma once
// fatal(message): an invariant break that stops the current operation.
//
// The failure is reported at once, on the failing thread, through the fatal
// hook (the crash report once the setup has installed it), with the caller's
// source location and a backtrace taken where the invariant broke. Then:
//   - on the main thread the program ends with exit status 101;
//   - on any other thread ThreadStop is thrown. The thread-start routine and
//     the task pool (thread_start.h) catch it and end that thread or task
//     alone, without a second report. A thread without such a catcher ends
//     the program through the terminate handler, still without a second
//     report.
#include <source_location>
#include <string_view>

namespace runtime {

// The unwinding of a thread after fatal() has reported. Deliberately not a
// std::exception: handlers that catch std::exception for ordinary failures
// must not take it for one of theirs.
struct ThreadStop {};

[[noreturn]] void fatal(std::string_view message, std::source_location where = std::source_location::current());

// Whether the caller runs on the process's main thread (the thread whose id
// is the process id).
bool on_main_thread();

}  // namespace runtime

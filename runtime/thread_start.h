#pragma once
// Starting the application's threads, and the guard around every thread body
// and background task.
//
// run_guarded(body) runs `body` and keeps any failure from leaving it:
//   ThreadStop (fatal() has already reported)  -> ends quietly
//   a std::exception                           -> reported with its text
//   anything else                              -> "unknown panic payload"
// The report goes through the fatal hook with the thread's name and
// "unknown location": where a C++ exception was thrown is not known once it
// has been caught. (The backtrace of such a report is the catcher's; fatal()
// reports before unwinding, so its backtrace shows the break itself.)
//
// spawn_thread starts a thread with its name (kept whole for reports, cut to
// 15 bytes for the OS) and optional stack size, and runs the body under
// run_guarded, so a failing body ends that thread only. A thread that cannot
// be started is itself fatal: "failed to spawn thread: <reason>".
#include <functional>
#include <source_location>

#include "platform/named_thread.h"

namespace runtime {

// Reports the exception being handled as run_guarded does (nothing for a
// ThreadStop); with none at hand, the report says "unknown panic payload".
void report_current_exception() noexcept;

void run_guarded(const std::function<void()>& body) noexcept;

platform::Thread spawn_thread(platform::ThreadOptions options, std::function<void()> body,
                              std::source_location where = std::source_location::current());

}  // namespace runtime

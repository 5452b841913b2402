#include "platform/program_stop.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/thread_name.h"
#include "platform/write_all.h"
#include "sorvane-common/thread_safety.h"

namespace platform {
namespace {

// Hooks are copied out under the lock and called outside it: two threads may
// fail at once, and a hook must not wait for one held by the failing thread.
sorvane::Mutex hooks_mutex;
FatalHook fatal_hook GUARDED_BY(hooks_mutex);
ExitHook exit_hook GUARDED_BY(hooks_mutex);

}  // namespace

FatalHook set_fatal_hook(FatalHook hook) {
  sorvane::MutexLock lock(hooks_mutex);
  std::swap(fatal_hook, hook);
  return hook;
}

ExitHook set_exit_hook(ExitHook hook) {
  sorvane::MutexLock lock(hooks_mutex);
  std::swap(exit_hook, hook);
  return hook;
}

std::string default_fatal_message(const FatalError& error) {
  return "thread '" + error.thread + "' stopped at " + error.location + ":\n" + error.message + "\n";
}

FatalError fatal_error_here(std::string_view message, std::source_location where) {
  FatalError error;
  error.message = std::string(message);
  error.location =
      std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column());
  error.thread = reported_thread_name();
  return error;
}

void report_fatal(const FatalError& error) noexcept {
  try {
    FatalHook hook;
    {
      sorvane::MutexLock lock(hooks_mutex);
      hook = fatal_hook;
    }
    if (hook) {
      hook(error);
      return;
    }
    // One write, so that reports of two failing threads do not interleave
    // within a line.
    write_all(STDERR_FILENO, default_fatal_message(error));
  } catch (...) {
    write_all(STDERR_FILENO, "fatal error (the report itself failed): ");
    write_all(STDERR_FILENO, error.message);
    write_all(STDERR_FILENO, "\n");
  }
}

void stop_program(std::string_view message, std::source_location where) {
  stop_program(fatal_error_here(message, where));
}

void stop_program(const FatalError& error) {
  report_fatal(error);
  ExitHook hook;
  {
    sorvane::MutexLock lock(hooks_mutex);
    hook = exit_hook;
  }
  if (hook) {
    hook(kStopStatus);  // a test hook leaves by throwing
    std::abort();
  }
  // _exit, not exit: other threads are still running, and static destructors
  // must not pull their state away under them. Standard output is flushed by
  // hand so that the lines printed before the stop are not lost.
  std::fflush(nullptr);
  ::_exit(kStopStatus);
}

}  // namespace platform

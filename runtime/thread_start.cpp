/*
 * Turns whatever escapes a thread body into a report for the fatal hook and lets the thread end
 * normally. run_guarded catches, report_current_exception rethrows what was caught to sort it by
 * type, and spawn_thread wraps the body in that guard before the platform starts it.
 */
#include "runtime/thread_start.h"

#include <exception>
#include <string>
#include <utility>

#include "runtime/crash_report.h"
#include "runtime/fatal.h"
#include "platform/program_stop.h"
#include "platform/thread_name.h"

namespace runtime {

void report_current_exception() noexcept {
  try {
    // Stays as it is for an exception that carries no text, and when none is being handled.
    std::string message(kUnknownPayload);
    if (auto current = std::current_exception()) {
      try {
        std::rethrow_exception(current);
      } catch (const ThreadStop&) {
        return;  // Already reported where the invariant broke.
      } catch (const std::exception& e) {
        message = e.what();
      } catch (...) {
      }
    }
    platform::FatalError error;
    error.message = std::move(message);
    error.location = std::string(kUnknownLocation);
    error.thread = platform::reported_thread_name();
    platform::report_fatal(error);
  } catch (...) {
    // Building the report failed (no memory); nothing more can be said.
  }
}

void run_guarded(const std::function<void()>& body) noexcept {
  try {
    body();
  } catch (...) {
    report_current_exception();
  }
}

platform::Thread spawn_thread(platform::ThreadOptions options, std::function<void()> body, std::source_location where) {
  auto started = platform::start_thread(std::move(options), [body = std::move(body)] { run_guarded(body); });
  // Passing `where` on makes the report name the caller's place, not this line.
  if (!started) fatal("failed to spawn thread: " + started.error(), where);
  return std::move(*started);
}

}  // namespace runtime

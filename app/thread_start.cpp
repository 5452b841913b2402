/*
 * Starts threads whose body runs inside run_guarded, so an exception that escapes it becomes a
 * fatal report instead of reaching std::terminate.
 */
#include "app/thread_start.h"

#include <exception>
#include <string>
#include <utility>

#include "app/crash_report.h"
#include "app/fatal.h"
#include "platform/program_stop.h"
#include "platform/thread_name.h"

namespace app {
namespace {

// The catch is needed because the function is noexcept: a throw while the strings are built would
// end the process.
void report_escaped(std::string message) noexcept {
  try {
    platform::FatalError error;
    error.message = std::move(message);
    error.location = std::string(kUnknownLocation);
    error.thread = platform::thread_name().value_or("unnamed");
    platform::report_fatal(error);
  } catch (...) {
    // Building the report failed (no memory); nothing more can be said.
  }
}

}  // namespace

void run_guarded(const std::function<void()>& body) noexcept {
  try {
    body();
  } catch (const ThreadStop&) {
    // Already reported where the invariant broke.
  } catch (const std::exception& e) {
    report_escaped(e.what());
  } catch (...) {
    report_escaped(std::string(kUnknownPayload));
  }
}

platform::Thread spawn_thread(platform::ThreadOptions options, std::function<void()> body,
                              std::source_location where) {
  // The thread owns the body, which may run after this function has returned.
  auto started = platform::start_thread(std::move(options), [body = std::move(body)] { run_guarded(body); });
  // Relies on fatal not returning, since the next line dereferences the result.
  if (!started) fatal("failed to spawn thread: " + started.error(), where);
  return std::move(*started);
}

}  // namespace app

#include "runtime/fatal.h"

#include <unistd.h>

#include "platform/program_stop.h"

namespace runtime {

bool on_main_thread() { return ::gettid() == ::getpid(); }

void fatal(std::string_view message, std::source_location where) {
  // stop_program reports and ends the process (through the exit hook in
  // tests, which leaves by throwing).
  if (on_main_thread()) platform::stop_program(message, where);
  platform::report_fatal(platform::fatal_error_here(message, where));
  throw ThreadStop{};
}

}  // namespace runtime

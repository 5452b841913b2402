// The program entry of the Vantrel desktop application.
#include <cstdio>
#include <vector>

#include "app/command_line.h"
#include "app/memory_relief.h"
#include "app/ready_sequence.h"
#include "app/run_app.h"
#include "commands/dispatcher.h"
#include "platform/log.h"
#include "platform/start_times.h"
#include "runtime/process_start.h"

// Settles the command line before the application starts: an unknown option returns 2, help and
// version return 0, and otherwise run_app's result becomes the exit status.
int main(int argc, char** argv) {
  runtime::record_process_start();
  platform::configure_start_times();
  if (const auto before = platform::ms_since_process_creation()) platform::record_start_step("before main", *before);
  // Skips the program's name. With argc at 0 both ends are argv, giving an empty list instead of a
  // range that begins past its end.
  const std::vector<const char*> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto line = app::parse_command_line(args);
  // Tested first, so an unknown option wins even when help or version is also set.
  if (!line.unknown.empty()) {
    std::fprintf(stderr, "vantrel: unknown option %s\n\n%s", line.unknown.c_str(), app::usage_text().c_str());
    return 2;
  }
  if (line.help) {
    std::fputs(app::usage_text().c_str(), stdout);
    return 0;
  }
  if (line.version) {
    std::fputs(app::version_text().c_str(), stdout);
    return 0;
  }
  platform::configure_log(line.verbose);
  // Done before run_app, so the allocator's options are in place when the application's work
  // begins.
  app::hold_freed_memory_for_reuse();
  app::RunOptions options;
  options.command_handler = commands::invoke_handler;
  options.on_run_event = app::handle_run_event;
  options.automation = line.automation;
  options.open_databases_early = true;
  return app::run_app(std::move(options));
}

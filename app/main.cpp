// The program entry of the Vantrel desktop application.
#include <string_view>

#include "app/memory_relief.h"
#include "app/ready_sequence.h"
#include "app/run_app.h"
#include "commands/dispatcher.h"
#include "runtime/process_start.h"

int main(int argc, char** argv) {
  runtime::record_process_start();
  app::hold_freed_memory_for_reuse();
  app::RunOptions options;
  options.command_handler = commands::invoke_handler;
  options.on_run_event = app::handle_run_event;
  for (int i = 1; i < argc; ++i) options.automation |= std::string_view(argv[i]) == "--automation";
  return app::run_app(std::move(options));
}

/*
 * Runs the quit as one fixed sequence on the calling thread.
 */
#include "app/shutdown.h"

#include "runtime/app_handle_cell.h"
#include "platform/program_stop.h"

namespace app {

void shutdown_app(runtime::Lifecycle& lifecycle, const QuitOptions& options) {
  *options.out << "Shutting down Vantrel ..." << std::endl;
  // Checked before the steps, so a missing handle stops the program with nothing saved.
  runtime::handle_or_stop();
  lifecycle.run(runtime::Phase::BeforeQuit);
  if (settings::save_settings_for_quit(options)) *options.out << "Long live the king!" << std::endl;
  runtime::exit_application();
}

}  // namespace app

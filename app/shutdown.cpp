#include "app/shutdown.h"

#include "runtime/app_handle_cell.h"
#include "platform/program_stop.h"

namespace app {

void shutdown_app(const QuitOptions& options) {
  *options.out << "Shutting down Vantrel ..." << std::endl;
  runtime::handle_or_stop();
  if (settings::save_settings_for_quit(options)) *options.out << "Long live the king!" << std::endl;
  runtime::exit_application();
}

}  // namespace app

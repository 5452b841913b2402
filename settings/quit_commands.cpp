#include "settings/quit_commands.h"

#include <utility>

#include "runtime/app_handle_cell.h"
#include "settings/settings_file.h"
#include "commands/commands.h"

namespace settings {

using commands::CommandRequest;

void quit_from_onboarding(CommandRequest request) {
  settings::save_settings_for_quit();
  commands::reply_null(std::move(request));
  runtime::exit_application();
}

}  // namespace settings

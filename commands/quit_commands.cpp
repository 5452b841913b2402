/*
 * Saves the settings, answers the page and only then exits, so the reply goes first.
 */
#include "commands/quit_commands.h"

#include <utility>

#include "app/shutdown.h"
#include "commands/reply.h"

namespace commands {

void quit_from_onboarding(CommandRequest request) {
  app::save_settings_for_quit();
  reply_null(std::move(request));
  app::exit_application();
}

}  // namespace commands

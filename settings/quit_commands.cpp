/*
 * Saves, replies and then quits, in that order, since nothing after the quit can be relied on; the
 * save's result is not looked at.
 */
#include "settings/quit_commands.h"

#include <utility>

#include "settings/settings_file.h"
#include "commands/commands.h"

namespace settings {

using commands::CommandRequest;

void quit_from_onboarding(CommandRequest request, application_settings::SettingsCell& settings,
                          const std::function<void()>& quit) {
  settings::save_settings_for_quit({.cell = &settings});
  commands::reply_null(std::move(request));
  quit();
}

}  // namespace settings

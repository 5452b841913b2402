#pragma once
// The first-run page's quit.
#include <functional>

#include "application_settings/application_settings.h"
#include "commands/commands.h"

namespace settings {

// No arguments: writes settings.json from the settings record (only the line
// "Vantrel Settings saved successfully" on success), replies null, then asks
// the event loop to end with exit status 0 (`quit`).
void quit_from_onboarding(commands::CommandRequest request, application_settings::SettingsCell& settings,
                          const std::function<void()>& quit);

}  // namespace settings

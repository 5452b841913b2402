#pragma once
// The settings subsystem: the page commands over the settings record, the
// setting change and what it sets off, the settings file and its save points.
// Other subsystems subscribe their own keys with the functions of
// setting_subscriptions.h (included here); a setting changes as the page
// changes it through update_app_setting_impl (update_app_setting.h).
#include "runtime/services.h"
#include "settings/setting_subscriptions.h"
#include "settings/settings_commands.h"
#include "settings/settings_file.h"
#include "settings/settings_save_points.h"
#include "settings/update_app_setting.h"

namespace settings {

// Subscribes the settings keys whose owners exist (the mirrors, the login
// item, the themes) and binds the settings commands. (The tray's owner
// subscribes menuBarIcon.)
void install_settings(runtime::Services& services);

}  // namespace settings

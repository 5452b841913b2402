/*
 * Installs the settings subsystem on the caller's services, change subscriptions first and command
 * handlers after. The subscriptions keep the application's address and a reference to the settings
 * cell, so both must outlive them.
 */
#include "settings/settings.h"

#include "runtime/login_item.h"
#include "settings/app_info_commands.h"
#include "settings/setting_subscriptions.h"
#include "settings/settings_commands.h"
#include "settings/settings_save_points.h"

namespace settings {

void install_settings(runtime::Services& services) {
  auto& changes = services.setting_changes;
  subscribe_setting_mirrors(changes);
  subscribe_login_item(changes, &services.app, runtime::set_login_item);
  subscribe_themes(changes, &services.app, system_appearance,
                   [&settings = services.settings] { save_settings_file({.cell = &settings}); });
  bind_settings_commands(services);
  bind_app_info_commands(services);
}

}  // namespace settings

#include "app/command_bindings.h"

#include "notifications/toast_commands.h"
#include "permissions/permission_commands.h"
#include "settings/settings_commands.h"

namespace app {

void bind_app_commands(commands::CommandRegistry& registry) {
  notifications::bind_toast_commands(registry);
  permissions::bind_permission_commands(registry);
  settings::bind_settings_commands(registry);
}

}  // namespace app

#include "notifications/notifications.h"

#include "notifications/toast_commands.h"

namespace notifications {

void install_notifications(runtime::Services& services) { bind_toast_commands(services.commands); }

}  // namespace notifications

/*
 * Gives the toast commands the desktop's screens and panels and the address of the services'
 * application, which must outlive the bound commands.
 */
#include "notifications/notifications.h"

#include "notifications/toast_commands.h"
#include "platform/screens.h"
#include "platform/shell/panels.h"

namespace notifications {

void install_notifications(runtime::Services& services) {
  bind_toast_commands(services.commands, ToastContext{[&app = services.app] { return &app; },
                                                      platform::desktop_screens(), platform::shell::desktop_panels()});
}

}  // namespace notifications

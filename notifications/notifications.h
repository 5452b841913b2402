#pragma once
// The notifications subsystem: the toast window's commands over the notice
// queue (runtime/notices.h).
#include "runtime/services.h"

namespace notifications {

// Binds the toast window's commands (toast_commands.h).
void install_notifications(runtime::Services& services);

}  // namespace notifications

#pragma once
// The toast window's commands.
#include "commands/commands.h"

namespace notifications {

// No arguments: marks the toast page ready, sends the waiting notices
// (runtime::flush_pending_notifications), replies null.
void notification_ready(commands::CommandRequest request);

// Binds notification_ready.
void bind_toast_commands(commands::CommandRegistry& registry);

}  // namespace notifications

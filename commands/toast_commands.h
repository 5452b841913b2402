#pragma once
// Commands of the toast window answered by the dispatcher itself.
#include "commands/command_request.h"

namespace commands {

// No arguments: marks the toast page ready, sends the waiting notices
// (app::flush_pending_notifications), replies null.
void notification_ready(CommandRequest request);

}  // namespace commands

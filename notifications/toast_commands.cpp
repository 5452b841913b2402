#include "notifications/toast_commands.h"

#include <utility>

#include "runtime/notices.h"
#include "commands/commands.h"

namespace notifications {

void notification_ready(commands::CommandRequest request) {
  runtime::flush_pending_notifications();
  commands::reply_null(std::move(request));
}

void bind_toast_commands(commands::CommandRegistry& registry) {
  registry.bind("notification_ready", notification_ready);
}

}  // namespace notifications

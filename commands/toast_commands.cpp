/*
 * Sends the notices waiting for the toast window, then answers the request with null.
 */
#include "commands/toast_commands.h"

#include <utility>

#include "app/notices.h"
#include "commands/reply.h"

namespace commands {

void notification_ready(CommandRequest request) {
  app::flush_pending_notifications();
  reply_null(std::move(request));
}

}  // namespace commands

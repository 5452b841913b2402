/*
 * Answers two commands that end or restart the application, and returns false for a command it
 * does not know, leaving the reply untouched.
 */
#include "platform/shell/plugins/process.h"

#include <limits>

#include "platform/shell/app_handle.h"

namespace platform::shell::plugins {

bool ProcessPlugin::handle(AppHandle& app, std::string_view command, InvokeRequest request) {
  if (command == "exit") {
    int code = 0;
    if (auto it = request.payload.find("code"); request.payload.is_object() && it != request.payload.end()) {
      // A key that is present but null, text or 2.5 is refused instead of counting as 0.
      if (!it->is_number_integer() || *it < std::numeric_limits<int>::min() || *it > std::numeric_limits<int>::max()) {
        request.reply->reject("the exit code must be an integer");
        return true;
      }
      code = it->get<int>();
    }
    // The reply goes out before the exit is requested.
    request.reply->resolve(nullptr);
    app.exit(code);
    return true;
  }
  if (command == "restart") {
    request.reply->resolve(nullptr);
    app.restart();
    return true;
  }
  return false;
}

}  // namespace platform::shell::plugins

#pragma once
// The common failure reply of page commands: {"message": <text>, "success":
// false}, keys in byte order. Handlers answer with it as an ordinary
// (resolved) reply, so the page's call succeeds and the page shows `message`.
#include <string_view>

#include <nlohmann/json.hpp>

namespace runtime {

// Writes "ERR_MESSAGE: " + message + "\n" to standard output (the text
// unchanged), then returns the reply object. Cannot fail; any thread.
nlohmann::json error_reply(std::string_view message);

}  // namespace runtime

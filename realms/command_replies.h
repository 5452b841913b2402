#pragma once
// The replies of the realms' page commands that carry no data: a failure
// with its error text, or plain success.
#include <string>

#include "commands/commands.h"

namespace realms {

// {"error": <error>, "success": false}
inline commands::Failed failure(const std::string& error) { return {error}; }

// {"success": true}
inline commands::Success success() { return {}; }

}  // namespace realms

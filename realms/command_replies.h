#pragma once
// The replies of the realms' page commands that carry no data: a failure
// with its error text, or plain success.
#include <string>

#include <nlohmann/json.hpp>

namespace realms {

// {"error": <error>, "success": false}
inline nlohmann::json failure(const std::string& error) { return {{"error", error}, {"success", false}}; }

// {"success": true}
inline nlohmann::json success() { return {{"success", true}}; }

}  // namespace realms

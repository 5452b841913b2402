#pragma once
// JSON text at the bridge (the page's call message and the replies), through
// the project's JSON module: compact writing, strict reading.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::shell {

// Compact JSON text of a value.
std::string write_json_text(const nlohmann::json& value);

// The value of a JSON text, or nothing when the text is not JSON.
std::optional<nlohmann::json> read_json_text(std::string_view text);

}  // namespace platform::shell

/*
 * Bridges to the shared JSON module; a failed parse becomes nullopt, so callers learn only that it
 * failed.
 */
#include "platform/shell/json_text.h"

#include "sorvane-common/json.h"

namespace platform::shell {

std::string write_json_text(const nlohmann::json& value) { return sorvane::write_json_compact(value); }

std::optional<nlohmann::json> read_json_text(std::string_view text) {
  auto value = sorvane::parse_value(text);
  if (!value) return std::nullopt;
  return std::move(value).value();
}

}  // namespace platform::shell

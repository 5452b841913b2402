#include "platform/shell/json_text.h"

namespace platform::shell {

std::string write_json_text(const nlohmann::json& value) {
  // Invalid UTF-8 in a string is replaced rather than thrown: a reply must
  // always reach the page.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<nlohmann::json> read_json_text(std::string_view text) {
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace platform::shell

#pragma once
// Reading the keys of an item the page sends back.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace builtins {

// The text under `key`; none when the item is not an object, lacks the key
// or holds something else there.
inline std::optional<std::string> text_member(const nlohmann::json& item, const char* key) {
  if (!item.is_object()) return std::nullopt;
  auto it = item.find(key);
  if (it == item.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace builtins

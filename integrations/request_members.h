#pragma once
// Reading the members of the JSON requests the openers receive from the
// launcher page: a member of the wrong type counts as absent, and a request
// that is no object has no members.
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace integrations {

// The member `key` when it is a text.
inline std::optional<std::string> text_of(const nlohmann::json& request, const char* key) {
  if (!request.is_object()) return std::nullopt;
  auto found = request.find(key);
  if (found == request.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The same, the empty text when it is not one.
inline std::string text_member(const nlohmann::json& request, const char* key) {
  return text_of(request, key).value_or("");
}

// True only for the boolean true.
inline bool flag_of(const nlohmann::json& request, const char* key) {
  if (!request.is_object()) return false;
  auto found = request.find(key);
  return found != request.end() && found->is_boolean() && found->get<bool>();
}

// Every member of `object` whose value is a text, key and value copied;
// members of other types are left out, and a value that is no object gives
// an empty map. (The parameter values of a custom command's result.)
inline std::map<std::string, std::string> json_object_to_string_map(const nlohmann::json& object) {
  std::map<std::string, std::string> texts;
  if (!object.is_object()) return texts;
  for (const auto& [key, value] : object.items()) {
    if (value.is_string()) texts.emplace(key, value.get<std::string>());
  }
  return texts;
}

}  // namespace integrations

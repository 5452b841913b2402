/*
 * Sorts raw text into one of four outcomes by a chain of early returns: the "{}" test, then
 * parsing, then the object test. The parsed object is handed back just for the last outcome, with
 * a default filled in where entries lack it. A separate pass over such an object picks out realm
 * keys whose id is unknown.
 */
#include "shortcut_handler/keybindings_reading.h"

#include "sorvane-common/json.h"

using nlohmann::json;

namespace shortcut_handler {
namespace {

constexpr std::string_view kRealmPrefix = "realm:";

bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank_char(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank_char(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string keybindings_text(const json& value) { return sorvane::write_json_pretty(value); }

KeybindingsReading read_keybindings_text(std::string_view text) {
  KeybindingsReading reading;
  // Only "{}" itself counts as empty: an empty file is not JSON.
  if (trim_blanks(text) == "{}") {
    reading.kind = KeybindingsReading::Kind::Empty;
    return reading;
  }
  // The untrimmed text is parsed, so "{ }", with a blank inside, misses the test above and becomes
  // an Object without entries.
  auto parsed = sorvane::parse_value(text);
  if (!parsed) {
    reading.kind = KeybindingsReading::Kind::Invalid;
    reading.error = parsed.error();
    return reading;
  }
  if (!parsed->is_object()) {
    reading.kind = KeybindingsReading::Kind::NotObject;
    return reading;
  }
  reading.kind = KeybindingsReading::Kind::Object;
  reading.object = std::move(parsed).value();
  // `entry` refers into reading.object, so the assignment changes the result itself; an "ambi"
  // that is present stays, even when false.
  for (auto& [name, entry] : reading.object.items()) {
    if (entry.is_object() && !entry.contains("ambi")) {
      entry["ambi"] = true;
      reading.upgraded = true;
    }
  }
  return reading;
}

std::vector<std::string> orphaned_realm_keys(const json& bindings, const std::set<std::string>& realm_ids) {
  std::vector<std::string> orphans;
  if (!bindings.is_object()) return orphans;
  for (const auto& [key, entry] : bindings.items()) {
    if (key.size() < kRealmPrefix.size() || key.compare(0, kRealmPrefix.size(), kRealmPrefix) != 0) continue;
    // "realm:work" is looked up as "work", but the whole key is what gets reported.
    if (!realm_ids.contains(key.substr(kRealmPrefix.size()))) orphans.push_back(key);
  }
  return orphans;
}

}  // namespace shortcut_handler

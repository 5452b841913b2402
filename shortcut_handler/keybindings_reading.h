#pragma once
// Reading the text of keybindings.json (see keybindings_file.h for the file):
// what start-up makes of any bytes, and the written form. Needs nothing but
// the JSON reader, so the reader can be fuzzed on its own.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace shortcut_handler {

// The written form of a value.
std::string keybindings_text(const nlohmann::json& value);

// What start-up makes of the file's text, before any realm is looked at.
struct KeybindingsReading {
  enum class Kind {
    Empty,      // "{}" with white space around it: the defaults replace it
    Invalid,    // not JSON (`error` says why): the defaults replace it
    NotObject,  // JSON, but not an object: the defaults replace it
    Object,     // `object` holds the bindings
  };
  Kind kind = Kind::Empty;
  std::string error;
  nlohmann::json object;
  // Entries that were objects without "ambi" and gained "ambi": true.
  bool upgraded = false;
};

// Reads the text of keybindings.json. Never fails; any bytes are accepted.
KeybindingsReading read_keybindings_text(std::string_view text);

// The keys of `bindings` that name a realm ("realm:" and the realm id) that
// is not among `realm_ids`, in key order.
std::vector<std::string> orphaned_realm_keys(const nlohmann::json& bindings, const std::set<std::string>& realm_ids);

}  // namespace shortcut_handler

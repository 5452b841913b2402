#pragma once
// The bytes of the search-mod files, without the files: a mod's record and
// the manifest, as read and as written. The folder code in
// search_mod_files.h reads and writes the files through these.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sorvane-common/json.h"

namespace custom_commands {

struct SearchMod {
  std::string id;
  std::string name;
  std::string pattern;  // a regular expression; empty: the mod never matches
  std::string command;  // shell text; "$0" to "$9" stand for the match and its groups
  bool enabled = true;
  std::string loading_message;  // for the pages only
};

struct SearchModManifest {
  std::vector<std::string> order;
  std::uint64_t uat = 0;  // 0: never written (or unreadable)
};

// A mod file's content: an object with all six keys of the right types
// (others ignored); none otherwise.
std::optional<SearchMod> read_search_mod_text(std::string_view text);

// The manifest's content. `bare_array` marks the older form, a bare array of
// ids, which the caller rewrites at once; none for content of neither form.
struct ManifestReading {
  SearchModManifest manifest;
  bool bare_array = false;
};
std::optional<ManifestReading> read_search_mods_manifest_text(std::string_view text);

// The mod as one JSON object, keys in the order of the record.
void write_search_mod(sorvane::JsonWriter& w, const SearchMod& mod);
// The manifest object {order, uat}, two-space indent.
std::string search_mods_manifest_text(const SearchModManifest& manifest);

}  // namespace custom_commands

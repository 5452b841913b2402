#pragma once
// The user's search mods on disk, in the application data's "search-mods"
// folder: one file per mod and a manifest that fixes the order in which
// search tries them and the settings page lists them.
//
//   <id>.json      {"id", "name", "pattern", "command", "enabled",
//                   "loading_message"}, in this order, two-space indent;
//                   all six keys are required when read, others ignored
//   manifest.json  {"order": [<id>...], "uat": <ms since the epoch of the
//                   last write>}; a bare array of ids is read as the order
//                   and rewritten at once in the object form
//
// Only files whose extension is exactly "json" are mods, never
// manifest.json. An id names a file, so an id that is not a plain file name
// (empty, ".", "..", holding "/" or NUL) or that is "manifest" is refused
// wherever a path is made from it, as if the file could not be read or
// written. The files carry no lock: commands and loads may interleave and
// the last write of the manifest wins.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "custom_commands/search_mod_reading.h"
#include "sorvane-common/result.h"

namespace custom_commands {

// Where the mods live and the clock that stamps the manifest. The program
// has one (program_search_mod_folder()); tests point theirs elsewhere.
struct SearchModFolder {
  // The folder, made or not; none when the application data folder or the
  // application itself is not known yet.
  std::function<std::optional<std::filesystem::path>()> dir;
  std::function<std::chrono::system_clock::time_point()> now;
};

const SearchModFolder& program_search_mod_folder();

// The folder, made with its parents when missing; none when that fails.
std::optional<std::filesystem::path> ensure_search_mods_dir(const SearchModFolder& folder);

// The ids of the mod files, in the order the listing gives; none when the
// folder cannot be listed.
std::optional<std::vector<std::string>> list_search_mod_files(const std::filesystem::path& dir);

// The manifest; the empty one for a missing folder or file, or content of
// neither form.
SearchModManifest read_search_mods_manifest(const SearchModFolder& folder);
// Writes {order, uat: now}; the uat written, or none on failure.
std::optional<std::uint64_t> write_search_mods_manifest(const SearchModFolder& folder,
                                                        const std::vector<std::string>& order);

// The mod of `id`, or none (silently) when its file cannot be read.
std::optional<SearchMod> read_search_mod(const SearchModFolder& folder, std::string_view id);
bool save_search_mod(const SearchModFolder& folder, const SearchMod& mod);

// The mod as one compact JSON object, keys in the order of the record.
std::string serialize_search_mod(const SearchMod& mod);

// The bodies of the page commands; a failure is the text the call is
// rejected with.
//   create   a new enabled mod, saved, its id appended to the order
//   update   the mod saved as given; the order kept, its uat renewed (an id
//            outside the order stays out until the next load appends it)
//   delete   the file removed (a missing file is no failure), every
//            occurrence of the id taken out of the order
//   reorder  the order written exactly as given
sorvane::Result<SearchMod> create_search_mod_impl(const SearchModFolder& folder, SearchMod mod);
sorvane::Result<void> update_search_mod_impl(const SearchModFolder& folder, const SearchMod& mod);
sorvane::Result<void> delete_search_mod_impl(const SearchModFolder& folder, std::string_view id);
sorvane::Result<void> reorder_search_mods_impl(const SearchModFolder& folder, const std::vector<std::string>& ids);
// The mods of the order whose files read, as a JSON array text; files the
// order does not list are left out.
std::string all_search_mods_json(const SearchModFolder& folder);

// What a load of the mods is to install: the mods of the order, in order,
// and the uat of the manifest that order came from.
struct SearchModsToLoad {
  std::vector<SearchMod> mods;
  std::uint64_t uat = 0;
};

// The first half of loading the mods: reconciles the manifest with the
// folder (file ids missing from the order are appended in listing order,
// ids without a file removed; a changed order is written) and reads the mods
// of the order. None when the folder is unknown or cannot be listed, or when
// nothing changed and the manifest's uat is neither 0 nor newer than
// `loaded_uat()`: the loaded list is current.
std::optional<SearchModsToLoad> search_mods_to_load(const SearchModFolder& folder,
                                                    const std::function<std::uint64_t()>& loaded_uat);

}  // namespace custom_commands

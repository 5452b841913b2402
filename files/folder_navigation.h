#pragma once
// Folder navigation: the launcher opens one folder at a time. The command
// navigate_to_folder lists the folder's direct entries, answers them newest
// first and replaces the content of the folder-navigation index with one
// document per entry, so that the page can then filter the folder through
// alt_vezo_search. clear_alt_vezo empties that index in the background.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "files/folder_nav_index.h"

namespace files {

// One folder entry as the page receives it.
struct FileInfo {
  std::string name;   // the file name, or the whole path when it has none
  std::string type_;  // the full path again, written as "type"
  std::string path;
  std::string kind;  // "File" or "dir"
  std::string kindDisplay;
  std::optional<std::string> icon;
  std::int64_t usage = 1;
  std::optional<std::string> abbrev;
  std::string location;
  std::vector<std::string> words;
  std::optional<std::string> extension;  // files only, case kept
  std::int64_t last_modified = 0;
  std::optional<bool> executable;  // files only
};

// Members in byte order of their names; absent optionals are null.
nlohmann::json file_info_json(const FileInfo& info);

// The pieces of a name, by the first rule that applies: split at every
// blank, else at every "_", else "-", else "." (empty pieces kept); else a
// name that is its own lower-case form is one piece; else it is cut after
// every upper-case letter ("fooBar" gives "fooB", "ar"), with no empty last
// piece.
std::vector<std::string> split_name_words(std::string_view name);

// The direct entries of `folder` (hidden ones included, no ignore rules,
// links not followed) listed on 4 threads: regular files and folders only,
// without ".DS_Store" and the "._" companion files; in no fixed order.
std::vector<FileInfo> read_folder_entries(const std::filesystem::path& folder);

// The handles of the fields a folder-navigation document fills.
struct FolderNavFields {
  sorvane::Field name_raw = 0, name = 0, name_tokens = 0, words = 0, path = 0, location = 0, kind = 0, usage = 0,
                 last_modified = 0, executable = 0, extension = 0, name_length = 0;
  // Looked up by name; the engine's error when one is missing.
  static sorvane::Result<FolderNavFields> resolve(const sorvane::Schema& schema);
};

// The folder-navigation document of one entry.
sorvane::DefaultDocument folder_nav_document(const FileInfo& info, const FolderNavFields& fields);

// The command's body: {"files": [...], "success": true}, or
// {"message": "Arguments to nav0 are incorrect", "success": false} (with
// the usage line) when the location is neither an existing folder nor a
// path whose last component is ".app". `folder_object` may be any value:
// one that is not an object, or lacks a text "location", counts as an
// empty location. While the index is not open yet the listing is still
// answered and the index left alone.
nlohmann::json navigate_to_folder_impl(FolderNavCells& cells, const nlohmann::json& folder_object);

// Binds navigate_to_folder and clear_alt_vezo; the clearing is queued
// through `spawn_blocking`.
void bind_folder_nav_commands(commands::CommandRegistry& registry, FolderNavCells& cells,
                              std::function<void(std::function<void()>)> spawn_blocking);

}  // namespace files

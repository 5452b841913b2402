#pragma once
// The ignore file "vantrel_ignore.txt" of the application-data folder: the
// user's gitignore-style patterns that keep files out of the file index,
// edited from the settings page through two commands (main thread):
//
//   load_vantrel_ignore_file  {"content": <text>, "success": true}; a file
//                             that is missing or not UTF-8 gives ""
//   save_vantrel_ignore_file  (content) writes the text as given, replacing
//                             the file, unless it equals the stored text once
//                             trimmed at both ends; {"success": true}
//
// A folder that cannot be resolved answers the common error reply "Failed
// to locate vantrel ignore file: <error>"; a failed write answers "Failed
// to save vantrel ignore file: <error>", so the page does not re-index with
// the old rules believing the new ones saved.
#include <filesystem>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "sorvane-common/result.h"

namespace files {

// The file's path in the application-data folder.
sorvane::Result<std::filesystem::path> vantrel_ignore_path();

commands::args::LoadVantrelIgnoreFile::Reply load_vantrel_ignore_file();
commands::args::SaveVantrelIgnoreFile::Reply save_vantrel_ignore_file(const std::string& content);

void bind_ignore_file_commands(commands::CommandRegistry& registry);

}  // namespace files

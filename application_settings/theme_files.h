#pragma once
// The themes folder: "themes" directly inside the application-data folder,
// one JSON object per user theme in a file named after the theme (lower case,
// spaces as "_", ".json"). Theme files are untyped: they travel to the pages
// as stored and are never read through CustomTheme. Nothing is cached; every
// look-up reads the folder afresh.

#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sorvane-common/result.h"

namespace application_settings {

// The themes folder's path.
sorvane::Result<std::filesystem::path> themes_dir();

// The first file of the themes folder, in the order the file system lists
// them, whose extension is exactly "json", whose content parses as JSON and
// whose "id" member is a string equal to `id` (byte for byte): its JSON as
// stored. A file matched so needs no "name". Unreadable and unparsable files
// are skipped. Errors: "Failed to locate themes dir: <error>", "Themes
// directory not found", "Custom theme not found".
sorvane::Result<nlohmann::json> find_custom_theme(std::string_view id);

// The rule of a valid theme file (listing, duplicate and identity checks):
// extension exactly "json", UTF-8 content that parses as JSON, an object with
// a string "name" that is not empty once white space is trimmed, and an "id"
// of any type. Its JSON when valid.
std::optional<nlohmann::json> read_valid_theme_file(const std::filesystem::path& file);

}  // namespace application_settings

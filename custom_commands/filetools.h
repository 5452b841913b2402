#pragma once
// filetools.json in the application-data folder: the user's file tools, per
// file-type key up to five applications to open such files with. The
// settings page writes it and the launcher page reads it; the back end
// stores and returns whatever JSON value it is given and never looks
// inside. Problems go to standard error.
#include <filesystem>

#include <nlohmann/json.hpp>

namespace custom_commands {

// <application data>/filetools.json, or "./filetools.json" when the
// application-data folder cannot be resolved.
std::filesystem::path filetools_json_path();

// The stored value; {} when the file is missing, unreadable ("Failed to
// read filetools.json: <error>") or not JSON ("Failed to parse
// filetools.json: <error>").
nlohmann::json read_filetools(const std::filesystem::path& path = filetools_json_path());

// Writes `data` pretty (two-space indent, keys in byte order), making the
// folder first when missing: {"success": true}, or {"success": false,
// "message": <error>} with the error also printed ("Failed to create appdata
// dir: ", "Failed to serialize filetools data: ", "Failed to write
// filetools.json: ").
nlohmann::json write_filetools(const nlohmann::json& data, const std::filesystem::path& path = filetools_json_path());

}  // namespace custom_commands

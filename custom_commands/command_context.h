#pragma once
// What the custom-command operations reach outside the commands folder: the
// running application (its events, and whether start-up has stored it yet),
// the commands folder, the clock, new identifiers, the item index and the
// realms. The program has one context (program_context()); tests build
// their own, replacing what they need.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "items/items.h"
#include "platform/shell/app_handle.h"
#include "sorvane-common/result.h"

namespace custom_commands {

// The values a realm item is made of, for the realms that take every
// custom command.
struct RealmItemValues {
  std::string id;
  std::string name;
  std::string kind;
  std::string type;
  std::string description;
  std::optional<std::string> icon = {};
  std::optional<std::string> path = {};
  std::optional<std::string> address = {};
  std::optional<std::string> abbrev = {};
  std::string origin;
};

// How a command's changes reach the realms that list it. The realms' set-up
// binds these; before it, a change reaches no realm.
struct RealmUpkeep {
  // Adds the item to every realm whose flag takes all items of its kind.
  std::function<void(const RealmItemValues&)> auto_add_item_to_flagged_realms = [](const RealmItemValues&) {};
  // Renames the item (id, name) in every realm that holds it.
  std::function<void(const std::string& id, const std::string& name)> update_item_in_realms = [](const std::string&,
                                                                                                 const std::string&) {};
  // Removes the item (id; the name is for the log line) from every realm.
  std::function<void(const std::string& id, const std::string& name)> remove_item_from_all_realms =
      [](const std::string&, const std::string&) {};
};

struct CommandContext {
  // The running application; null before start-up has stored it.
  std::function<platform::shell::AppHandle*()> app;
  // The application data's "commands" folder, or why it cannot be found.
  std::function<sorvane::Result<std::filesystem::path>()> commands_dir;
  std::function<std::chrono::system_clock::time_point()> now;
  // The identifier of a new command.
  std::function<std::string()> new_id;
  items::ItemIndexCells* cells = nullptr;
  RealmUpkeep realms;
};

// The program's: APP_HANDLE, the resolver's application data, the system
// clock, new_unique_id, the program's item index and, once the realms are
// set up, their upkeep.
CommandContext& program_context();

// The folder of the command `id` (trimmed by the caller) directly inside
// `commands_dir`; none when `id` names no such folder: empty, "." or "..",
// or holding "/" or NUL.
std::optional<std::filesystem::path> command_folder(const std::filesystem::path& commands_dir, std::string_view id);

// The whole content of a file, or why it cannot be read; `missing` (when
// given) tells whether it failed for want of the file.
sorvane::Result<std::string> read_file_text(const std::filesystem::path& path, bool* missing = nullptr);

// A path as text, bytes that are not UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// A JSON value as pretty text (two-space indent, keys in byte order), or
// why it cannot be: a string holding bytes that are not UTF-8.
sorvane::Result<std::string> pretty_json_text(const nlohmann::json& value);

}  // namespace custom_commands

#pragma once
// The start-up indexing task: the item index is new at every start, and
// once the launcher page has first mounted this task fills it with the
// user's own items, in this order:
//
//   1. the custom commands (one document each), added under one writer hold
//      and committed, without a reader reload
//   2. the superlinks (index_superlinks), which reloads the reader
//   3. the bookmarks of the enabled browsers, on a thread of their own, when
//      any browser setting is on
//   4. the contacts, on the task's thread, when both contactsEnabled and
//      onboardingComplete are on
//
// Everything waits for its locks without a limit; the task runs on the
// blocking pool and nobody waits for it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "items/item_index_cells.h"
#include "sorvane-common/result.h"

namespace application_settings {
class SettingsCell;
}
namespace mdb {
class ConnectionCell;
}

namespace items {

// What the task reads of a custom command.
struct CustomCommand {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  // A file name inside the command's folder "commands/<id>".
  std::optional<std::string> icon;
  // The command's execution settings as its owner keeps them; turned into the
  // document's value by `serialize_command_execution`.
  nlohmann::json execution;
};

// The command document: id, name_length, name_raw, abbrev (the name without
// whitespace), name, kind "Command", usage 3, words (the name's word
// suffixes), icon (the icon file's bytes in unpadded Base64, when it can be
// read), type (the description, or "Custom Command" without one), execution
// (the serialized object, {} when that fails), origin "user".
// `commands_dir` is the application data's "commands" folder (none: no
// icons). An icon or id that names anything outside the command's folder
// (holding "/" or "..") gives no icon.
sorvane::DefaultDocument command_document(const SearchFields& fields, const CustomCommand& command,
                                          const sorvane::Result<nlohmann::json>& execution,
                                          const std::optional<std::filesystem::path>& commands_dir);

struct StartupIndexing {
  const ItemIndexCells& cells;
  const mdb::ConnectionCell& main_db;
  application_settings::SettingsCell& settings;
  // Every custom command; empty when none can be read (the reader reports
  // why itself).
  std::function<std::vector<CustomCommand>()> all_custom_commands;
  // A command's execution as the JSON object of the document.
  std::function<sorvane::Result<nlohmann::json>(const CustomCommand&)> serialize_command_execution;
  // The application data's "commands" folder, when it can be determined.
  std::function<std::optional<std::filesystem::path>()> commands_dir;
  // Indexes the bookmarks of every enabled browser; runs on its own thread.
  std::function<void()> reindex_browsers;
  // Indexes the address book's contacts (index_contacts).
  std::function<void()> index_contacts;
};

// Runs the task. A step that cannot run for want of the item index or the
// main database prints why on standard error and ends the task there.
void index_superlinks_and_commands(const StartupIndexing& task);

}  // namespace items

/*
 * Reads the commands folder afresh on each call, either whole or for one id. Both ways check the
 * application first and then resolve the folder through the context. The list parses each
 * command.json into a CustomCommand and passes over entries that fail, while the single look-up
 * returns the stored JSON itself and turns each failure into a reply with its own message. The
 * list reply serializes the parsed records.
 */
#include "custom_commands/command_listing.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

#include "sorvane-common/json.h"

namespace custom_commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The entry's name for messages; "unknown" when it is not UTF-8.
std::string entry_name(const fs::path& path) {
  const std::string name = path.filename().native();
  // Lossy conversion changes a name just when it holds invalid bytes, so an unchanged result means
  // the name can be printed as it is.
  return items::utf8_lossy(name) == name ? name : "unknown";
}

}  // namespace

json failure(std::string_view message) { return json{{"message", message}, {"success", false}}; }

std::vector<CustomCommand> all_custom_commands_impl(const CommandContext& context) {
  std::vector<CustomCommand> commands;
  if (!context.app()) {
    std::cout << "CCOMMAND_LOAD_ERR_1: App handle not available" << std::endl;
    return commands;
  }
  auto dir = context.commands_dir();
  if (!dir) {
    std::cout << "CCOMMAND_LOAD_ERR_2: Failed to resolve commands dir: " << dir.error() << std::endl;
    return commands;
  }
  std::error_code ec;
  // With an error code, exists also answers false when the check itself fails, which gives an
  // empty list and no message.
  if (!fs::exists(*dir, ec)) return commands;
  fs::directory_iterator it(*dir, ec);
  if (ec) {
    std::cout << "CCOMMAND_LOAD_ERR_3: Failed to read commands dir: " << ec.message() << std::endl;
    return commands;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error while advancing ends the walk but keeps the commands gathered so far.
    if (ec) break;
    const fs::path folder = it->path();
    std::error_code ignored;
    // Follows a symbolic link; the entry's own type needs no look-up.
    if (!it->is_directory(ignored)) continue;
    bool missing = false;
    auto text = read_file_text(folder / "command.json", &missing);
    if (!text && missing) continue;
    if (!text) {
      std::cout << "CCOMMAND_LOAD_ERR_4: Failed to read " << entry_name(folder) << "/command.json: " << text.error()
                << std::endl;
      continue;
    }
    auto command = parse_custom_command(*text);
    if (!command) {
      std::cout << "CCOMMAND_LOAD_ERR_5: Failed to parse " << entry_name(folder) << "/command.json: " << command.error()
                << std::endl;
      continue;
    }
    if (command->icon && !command->icon->empty()) {
      // An absolute icon replaces the folder in this join, so a command may point at an icon
      // outside its own folder.
      const fs::path icon = folder / *command->icon;
      if (fs::exists(icon, ignored)) command->full_icon_path = path_text(icon);
    }
    commands.push_back(std::move(*command));
  }
  return commands;
}

json get_custom_command_by_id_impl(std::string_view id, const CommandContext& context) {
  if (!context.app()) return failure("App handle not available");
  auto dir = context.commands_dir();
  if (!dir) {
    std::cerr << "CCOMMAND_GET_ERR_1: Failed to resolve commands dir: " << dir.error() << std::endl;
    return failure("Failed to resolve commands directory");
  }
  const std::string trimmed = items::trim_whitespace(id);
  if (trimmed.empty()) return failure("Command ID is required");
  const auto folder = command_folder(*dir, trimmed);
  std::error_code ignored;
  // An id that command_folder rejects gets the same answer as one that does not exist. If the file
  // vanishes after this check, the read below reports it instead.
  if (!folder || !fs::exists(*folder / "command.json", ignored)) return failure("Command not found");
  auto text = read_file_text(*folder / "command.json");
  if (!text) {
    std::cerr << "CCOMMAND_GET_ERR_2: Failed to read command.json: " << text.error() << std::endl;
    return failure("Failed to read command");
  }
  // Parsed as plain JSON rather than as a CustomCommand, so members the record does not know, and
  // records lacking required ones, come back as stored.
  auto value = sorvane::parse_value(*text);
  if (!value) {
    std::cerr << "CCOMMAND_GET_ERR_3: Failed to parse command.json: " << value.error() << std::endl;
    return failure("Failed to parse command");
  }
  json full_icon_path = nullptr;
  if (value->is_object()) {
    auto icon = value->find("icon");
    if (icon != value->end() && icon->is_string() && !icon->get_ref<const std::string&>().empty()) {
      // Unlike in the list, the icon file need not exist. This must run before the reply is built,
      // which moves the value away.
      full_icon_path = path_text(*folder / icon->get<std::string>());
    }
  }
  return json{{"command", std::move(*value)}, {"full_icon_path", std::move(full_icon_path)}, {"success", true}};
}

json all_custom_commands_reply(const CommandContext& context) {
  // Starts as an array, so that no commands give [] and not null.
  json list = json::array();
  for (const auto& command : all_custom_commands_impl(context)) list.push_back(serialize_custom_command(command));
  // Taken before the move below, which leaves the list empty.
  const auto count = list.size();
  return json{{"commands", std::move(list)}, {"count", count}, {"success", true}};
}

}  // namespace custom_commands

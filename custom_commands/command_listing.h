#pragma once
// Reading the commands folder: every command that reads, and one command's
// stored record as the editor loads it. Both only read files, on any
// thread; nothing is cached between calls.
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "custom_commands/command_context.h"
#include "custom_commands/command_record.h"

namespace custom_commands {

// Every command whose command.json reads, in the folder's listing order,
// each with full_icon_path when its icon file exists. Plain files and
// folders without command.json are skipped silently; a command.json that
// cannot be read or parsed is left out with a CCOMMAND_LOAD_ERR_ line on
// standard output. Never fails: the list is empty when the folder cannot
// be read (or does not exist).
std::vector<CustomCommand> all_custom_commands_impl(const CommandContext& context = program_context());

// {"command": command.json as stored, "full_icon_path": <the folder joined
// with a non-empty "icon", or null>, "success": true}, or {"message":
// <text>, "success": false} with "App handle not available", "Failed to
// resolve commands directory", "Command ID is required", "Command not
// found", "Failed to read command" or "Failed to parse command".
nlohmann::json get_custom_command_by_id_impl(std::string_view id, const CommandContext& context = program_context());

// The reply of the page command all_custom_commands: {"commands": [...],
// "count": n, "success": true}.
nlohmann::json all_custom_commands_reply(const CommandContext& context = program_context());

// The reply object {"message": text, "success": false}.
nlohmann::json failure(std::string_view message);

}  // namespace custom_commands

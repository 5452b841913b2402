#pragma once
// Saving commands from the editor's form, and deleting them. Each keeps the
// command's folder, its document in the item index (kind "Command", origin
// "user") and the realms that list it in step, and answers with the reply
// object the page receives: {"message": <text>, "success": false} on
// failure (built here; no ERR_MESSAGE line), otherwise
//
//   create  {"id": <new id>, "message": "Command created", "success": true}
//   update  {"message": "Command updated", "success": true} ("Command
//           updated (index not updated)" or "(index partially updated)"
//           when the index could not follow)
//   delete  {"message": "Command deleted", "success": true}
//
// They run on the thread that delivers the page command and wait for the
// item index's writer (then its reader) without a time limit.
//
// The form (customCommandForm): {id (update), name, description, icon (the
// path of an image file), keyboard_shortcut (update), execution {mode
// ("shell" or "script"; "script" when absent), program, shell, script_path,
// template, working_directory}}. A command text may use at most 3
// parameter names.
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "custom_commands/command_context.h"
#include "sorvane-common/result.h"

namespace custom_commands {

nlohmann::json create_custom_command_impl(const nlohmann::json& form,
                                          const CommandContext& context = program_context());

// Beyond the editor's own checks: name must be text, description text or
// null and keyboard_shortcut a binding object or null, else the failure
// "Invalid <key>" leaves everything as it was; the new icon is made under a
// temporary name and replaces the old icon files only once it exists.
nlohmann::json update_custom_command_impl(const nlohmann::json& form,
                                          const CommandContext& context = program_context());

// Refuses an id whose folder is not directly inside the commands folder
// ("Invalid command path"); nothing is deleted then.
nlohmann::json delete_custom_command_impl(std::string_view id, const CommandContext& context = program_context());

// Copies the image `source` to `target` (replacing it) and shrinks the copy
// so that its longer side is at most 128 pixels. A copy that fails is
// "Failed to copy icon: <reason>"; a shrink that fails leaves the copy as it
// is and prints "SIPS_RESIZE_WARN: <reason>".
sorvane::Result<void> resize_command_icon(const std::filesystem::path& source, const std::filesystem::path& target);

// The file name of a command's icon copied from `source`: "icon." and the
// source's extension as written, or "icon.png" when it has none (or one
// that is not UTF-8).
std::string icon_file_name(const std::filesystem::path& source);

}  // namespace custom_commands

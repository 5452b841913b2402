#pragma once
// The permission commands. The two status commands run the permissions
// program and answer with the nine-member object of permissions::serialize_permission_status, members in the
// record's order (which is why the reply text is written here rather than
// through respond_json, whose objects sort their keys). A failed run answers
// all false, never an error.
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "platform/process.h"

namespace permissions {

// No arguments; the program runs without "--omit".
void get_macos_permissions_status(commands::CommandRequest request);

// Argument `omit`: a list of feature codes 0-255. Anything else is rejected
// as an argument error and the program does not run.
void get_macos_permissions_status_with_omit(commands::CommandRequest request);

// What `request_macos_permission` starts for a permission name: the
// permissions program with "--feature" and the name as it came. A Linux
// desktop has no prompt to raise for the camera, Notes or System Events; the
// program answers their state like any other's.
platform::Command permission_request_command(const std::string& permission);

// Argument `macPermission` (text): starts the request above without waiting
// for it; a request that cannot start is ignored. Replies null.
void request_macos_permission(commands::CommandRequest request);

// The machine's model name as the firmware tables give it.
inline constexpr const char* kProductNameFile = "/sys/class/dmi/id/product_name";

// The text of `product_name_file` without surrounding white space; when it
// cannot be read "Failed to execute command: <error>" (or "Command failed:
// <error>" when reading breaks off), and "Failed to parse output: ..." when
// it is not UTF-8.
std::string device_retail_name(const std::filesystem::path& product_name_file);

// No arguments: replies device_retail_name(kProductNameFile) as a JSON text.
void get_device_retail_name(commands::CommandRequest request);

// Binds the commands above.
void bind_permission_commands(commands::CommandRegistry& registry);

}  // namespace permissions

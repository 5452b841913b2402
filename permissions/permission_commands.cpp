#include "permissions/permission_commands.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "permissions/permission_status.h"
#include "commands/commands.h"
#include "platform/program_folder.h"
#include "platform/process.h"
#include "sorvane-common/debug_text.h"

namespace permissions {

void get_macos_permissions_status(commands::CommandRequest request) {
  const auto permissions = permissions::query_permission_status({});
  std::move(request).resolve_json_text(permissions::serialize_permission_status(permissions));
}

void get_macos_permissions_status_with_omit(commands::CommandRequest request) {
  auto omit = commands::decode_arg<std::vector<std::uint8_t>>(request, "omit");
  if (!omit) return commands::reject_args(std::move(request), omit.error());
  const auto permissions = permissions::query_permission_status(*omit);
  std::move(request).resolve_json_text(permissions::serialize_permission_status(permissions));
}

platform::Command permission_request_command(const std::string& permission) {
  auto program = platform::program_path(kAccessProbeProgram);
  return {program ? program->string() : std::string(kAccessProbeProgram), {"--feature", permission}};
}

void request_macos_permission(commands::CommandRequest request) {
  auto permission = commands::decode_arg<std::string>(request, "macPermission");
  if (!permission) return commands::reject_args(std::move(request), permission.error());
  // Not awaited: the child is reaped when it ends. One that cannot start is
  // ignored.
  (void)platform::start_program(permission_request_command(*permission),
                                platform::StartOptions{platform::Stdio::Null, platform::Stdio::Null});
  commands::reply_null(std::move(request));
}

std::string device_retail_name(const std::filesystem::path& product_name_file) {
  std::ifstream in(product_name_file, std::ios::binary);
  if (!in) return "Failed to execute command: " + std::string(std::strerror(errno));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return "Command failed: " + std::string(std::strerror(errno));
  if (!sorvane::is_valid_utf8(text)) return "Failed to parse output: invalid utf-8 sequence";
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\n\r\f\v");
  return text.substr(first, last - first + 1);
}

void get_device_retail_name(commands::CommandRequest request) {
  commands::respond_json(std::move(request), nlohmann::json(device_retail_name(kProductNameFile)));
}

void bind_permission_commands(commands::CommandRegistry& registry) {
  registry.bind("request_macos_permission", request_macos_permission);
  registry.bind("get_device_retail_name", get_device_retail_name);
  registry.bind("get_macos_permissions_status", get_macos_permissions_status);
  registry.bind("get_macos_permissions_status_with_omit", get_macos_permissions_status_with_omit);
}

}  // namespace permissions

#include "permissions/permission_commands.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "permissions/permission_status.h"
#include "commands/commands.h"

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

void bind_permission_commands(commands::CommandRegistry& registry) {
  registry.bind("get_macos_permissions_status", get_macos_permissions_status);
  registry.bind("get_macos_permissions_status_with_omit", get_macos_permissions_status_with_omit);
}

}  // namespace permissions

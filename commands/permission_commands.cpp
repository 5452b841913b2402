/*
 * Answers the page with the permission status, queried anew on each call, either with nothing
 * omitted or with the page's `omit` list of small integers.
 */
#include "commands/permission_commands.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "app/permission_status.h"
#include "commands/arguments.h"

namespace commands {

void get_macos_permissions_status(CommandRequest request) {
  const auto permissions = app::query_permission_status({});
  std::move(request).resolve_json_text(app::serialize_permission_status(permissions));
}

void get_macos_permissions_status_with_omit(CommandRequest request) {
  auto omit = decode_arg<std::vector<std::uint8_t>>(request, "omit");
  if (!omit) return reject_args(std::move(request), omit.error());
  const auto permissions = app::query_permission_status(*omit);
  // The serializer's text is sent as it stands, without the UTF-8 check of respond_json.
  std::move(request).resolve_json_text(app::serialize_permission_status(permissions));
}

}  // namespace commands

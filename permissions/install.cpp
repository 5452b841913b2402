/*
 * Hooks the permission commands into the command registry held by services.
 */
#include "permissions/permissions.h"

#include "permissions/permission_commands.h"

namespace permissions {

void install_permissions(runtime::Services& services) { bind_permission_commands(services.commands); }

}  // namespace permissions

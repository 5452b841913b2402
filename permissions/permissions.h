#pragma once
// The permissions subsystem: what the permissions program reports
// (permission_status.h) and the page commands that ask it.
#include "permissions/permission_status.h"
#include "runtime/services.h"

namespace permissions {

// Binds the permission commands.
void install_permissions(runtime::Services& services);

}  // namespace permissions

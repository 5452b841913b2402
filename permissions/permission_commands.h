#pragma once
// The permission commands: both run the permissions program and answer with
// the nine-member object of permissions::serialize_permission_status, members in the
// record's order (which is why the reply text is written here rather than
// through respond_json, whose objects sort their keys). A failed run answers
// all false, never an error.
#include "commands/commands.h"

namespace permissions {

// No arguments; the program runs without "--omit".
void get_macos_permissions_status(commands::CommandRequest request);

// Argument `omit`: a list of feature codes 0-255. Anything else is rejected
// as an argument error and the program does not run.
void get_macos_permissions_status_with_omit(commands::CommandRequest request);

// Binds the two commands above.
void bind_permission_commands(commands::CommandRegistry& registry);

}  // namespace permissions

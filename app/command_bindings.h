#pragma once
// The page commands of every subsystem, bound into one registry.
#include "commands/commands.h"

namespace app {

void bind_app_commands(commands::CommandRegistry& registry);

}  // namespace app

#pragma once
// Custom commands: the user's own commands, one folder each in the
// application data's commands folder, run in a shell or as a script with
// parameters, their output kept as history logs; created, edited and
// deleted from the editor's form, kept in the item index and the realms.
//
// For other subsystems:
//   find_custom_command(id)                 the stored record of a command
//   start_custom_command(id, parameters)    runs it on a thread of its own
//                                           (no parameter set from a shortcut)
//   get_custom_command_by_id_impl(id)       the command as the editor loads it
//   all_custom_commands_impl()              every command that reads
//   new_unique_id()                         identifiers of user-made records
// each over the program's context unless given another.
#include "custom_commands/command_arguments.h"
#include "custom_commands/command_context.h"
#include "custom_commands/command_listing.h"
#include "custom_commands/command_record.h"
#include "custom_commands/command_run.h"
#include "custom_commands/command_save.h"
#include "custom_commands/unique_id.h"
#include "runtime/services.h"

namespace commands {
class CommandRegistry;
}

namespace custom_commands {

// Binds all_custom_commands, get_custom_command_by_id,
// create_custom_command, update_custom_command and delete_custom_command
// over `context` (which must outlive the registry's use).
void bind_custom_command_commands(commands::CommandRegistry& registry, const CommandContext& context);

// The commands as the item index's start-up indexing reads them.
items::CustomCommandSource item_command_source(const CommandContext& context);

// Binds the page commands and the item index's command source over the
// program's context.
void install_custom_commands(runtime::Services& services);

}  // namespace custom_commands

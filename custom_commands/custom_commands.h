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
//   search_mods_to_load(folder, uat)        the mods a load installs
//   reconcile_instant_send_actions()        the start-up repair of the
//                                           user's instant-send actions
//   load_instant_send_actions_impl(type)    the built-in instant-send
//                                           actions for a selection kind
// each over the program's context unless given another.
#include "custom_commands/command_arguments.h"
#include "custom_commands/command_context.h"
#include "custom_commands/command_listing.h"
#include "custom_commands/command_record.h"
#include "custom_commands/command_run.h"
#include "custom_commands/instant_send_actions.h"
#include "custom_commands/instant_send_catalogue.h"
#include "custom_commands/instant_send_perform.h"
#include "custom_commands/search_mod_files.h"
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

// Binds create_search_mod, update_search_mod, delete_search_mod,
// reorder_search_mods and get_all_search_mods over `folder`.
void bind_search_mod_commands(commands::CommandRegistry& registry, const SearchModFolder& folder);

// Binds create_custom_instant_send_action, load_custom_instant_send_actions,
// get_custom_instant_send_actions_for_type and
// delete_custom_instant_send_action over `files`.
void bind_instant_send_action_commands(commands::CommandRegistry& registry, const ActionFiles& files);

// Binds load_instant_send_actions and get_folders over `lists`, and
// perform_instant_send_action over `effects`.
void bind_builtin_instant_send_commands(commands::CommandRegistry& registry, InstantSendLists lists,
                                        InstantSendEffects effects);

// Binds read_filetools and write_filetools over the file at `path()`.
void bind_filetools_commands(commands::CommandRegistry& registry, std::function<std::filesystem::path()> path);

// The commands as the item index's start-up indexing reads them.
items::CustomCommandSource item_command_source(const CommandContext& context);

// Binds the page commands and the item index's command source over the
// program's context.
void install_custom_commands(runtime::Services& services);

}  // namespace custom_commands

/*
 * Connects the page's commands to the functions that do the work. Most handlers receive a request
 * with its parsed arguments, call one implementation function and move the request into a single
 * answer. Custom command and instant-send handlers mostly resolve with a JSON reply that states
 * success or failure itself, while the search mod handlers reject the call on failure. Contexts,
 * folders and action files are captured by reference and must outlive the bindings; paths, lists
 * and effects are held by value. install_custom_commands supplies the program's own objects to
 * these binders.
 */
#include <string>

#include "commands/commands.h"
#include "custom_commands/command_save.h"
#include "custom_commands/custom_commands.h"
#include "custom_commands/filetools.h"
#include "integrations/integrations.h"
#include "platform/shell/app_handle.h"
#include "platform/shell/window.h"
#include "runtime/error_reply.h"

namespace custom_commands {

using nlohmann::json;

void bind_custom_command_commands(commands::CommandRegistry& registry, const CommandContext& context) {
  registry.bind<commands::args::AllCustomCommands>([&context](commands::CommandRequest request) {
    json reply = all_custom_commands_reply(context);
    // A trial serialization whose text is discarded: it only decides whether the listing can be
    // sent or must be replaced by an error reply.
    if (auto text = commands::reply_text(reply); !text) {
      reply = runtime::error_reply("Failed to serialize custom commands: " + text.error());
    }
    commands::respond_json(std::move(request), std::move(reply));
  });
  // An unknown id still resolves the call, with success false and a message in the reply, so the
  // page has to look at `success` as well.
  registry.bind<commands::args::GetCustomCommandById>(
      [&context](commands::CommandRequest request, const commands::args::GetCustomCommandById& args) {
        commands::respond_json(std::move(request), get_custom_command_by_id_impl(args.id, context));
      });
  registry.bind<commands::args::CreateCustomCommand>(
      [&context](commands::CommandRequest request, const commands::args::CreateCustomCommand& args) {
        commands::respond_json(std::move(request), create_custom_command_impl(args.custom_command_form, context));
      });
  registry.bind<commands::args::UpdateCustomCommand>(
      [&context](commands::CommandRequest request, const commands::args::UpdateCustomCommand& args) {
        commands::respond_json(std::move(request), update_custom_command_impl(args.custom_command_form, context));
      });
  registry.bind<commands::args::DeleteCustomCommand>(
      [&context](commands::CommandRequest request, const commands::args::DeleteCustomCommand& args) {
        commands::respond_json(std::move(request), delete_custom_command_impl(args.id, context));
      });
}

void bind_search_mod_commands(commands::CommandRegistry& registry, const SearchModFolder& folder) {
  // Failures reject the call with their text as a JSON string.
  auto answer = [](commands::CommandRequest request, sorvane::Result<void> done) {
    // Returning here keeps the request, already moved into the rejection, from being answered a
    // second time below.
    if (!done) return std::move(request).reject(done.error());
    commands::reply_null(std::move(request));
  };
  registry.bind<commands::args::CreateSearchMod>(
      [&folder](commands::CommandRequest request, commands::args::CreateSearchMod args) {
        // The identifier is made here rather than taken from the page, and the literal true makes
        // a new mod start enabled. The values are given by position: id, name, pattern, command,
        // enabled, loading message.
        auto created = create_search_mod_impl(folder, {new_unique_id(), std::move(args.name), std::move(args.pattern),
                                                       std::move(args.command), true, std::move(args.loading_message)});
        if (!created) return std::move(request).reject(created.error());
        // The created mod goes back as JSON text, which is how the page learns the new identifier.
        std::move(request).resolve_json_text(serialize_search_mod(*created));
      });
  // `answer` is captured by copy because it is a local of this binder and would be gone when the
  // handler runs. The arguments come by value so that their strings can be moved on.
  registry.bind<commands::args::UpdateSearchMod>([&folder, answer](commands::CommandRequest request,
                                                                   commands::args::UpdateSearchMod args) {
    answer(std::move(request),
           update_search_mod_impl(folder, {std::move(args.id), std::move(args.name), std::move(args.pattern),
                                           std::move(args.command), args.enabled, std::move(args.loading_message)}));
  });
  registry.bind<commands::args::DeleteSearchMod>(
      [&folder, answer](commands::CommandRequest request, const commands::args::DeleteSearchMod& args) {
        answer(std::move(request), delete_search_mod_impl(folder, args.id));
      });
  registry.bind<commands::args::ReorderSearchMods>(
      [&folder, answer](commands::CommandRequest request, const commands::args::ReorderSearchMods& args) {
        answer(std::move(request), reorder_search_mods_impl(folder, args.ordered_ids));
      });
  registry.bind<commands::args::GetAllSearchMods>([&folder](commands::CommandRequest request) {
    // The listing is JSON text already and is sent as it stands, without passing through a JSON
    // value.
    std::move(request).resolve_json_text(all_search_mods_json(folder));
  });
}

void bind_instant_send_action_commands(commands::CommandRegistry& registry, const ActionFiles& files) {
  registry.bind<commands::args::CreateCustomInstantSendAction>(
      [&files](commands::CommandRequest request, commands::args::CreateCustomInstantSendAction args) {
        // The braces fill the record by position, so the order here must follow its declaration;
        // swapping two values of the same type would still compile.
        commands::respond_json(
            std::move(request),
            create_custom_instant_send_action(
                files, {std::move(args.name), std::move(args.action_type), std::move(args.first_act),
                        std::move(args.second_act), std::move(args.second_act_name), args.second_act_is_finder}));
      });
  registry.bind<commands::args::LoadCustomInstantSendActions>([&files](commands::CommandRequest request) {
    commands::respond_json(std::move(request), load_custom_instant_send_actions(files));
  });
  registry.bind<commands::args::GetCustomInstantSendActionsForType>(
      [&files](commands::CommandRequest request, const commands::args::GetCustomInstantSendActionsForType& args) {
        commands::respond_json(std::move(request), get_custom_instant_send_actions_for_type(files, args.action_type));
      });
  registry.bind<commands::args::DeleteCustomInstantSendAction>(
      [&files](commands::CommandRequest request, const commands::args::DeleteCustomInstantSendAction& args) {
        commands::respond_json(std::move(request), delete_custom_instant_send_action(files, args.action_id));
      });
}

// Each handler keeps its own copy of `path` and calls it for every request, so a folder that
// changes while the program runs is picked up by the next read or write.
void bind_filetools_commands(commands::CommandRegistry& registry, std::function<std::filesystem::path()> path) {
  registry.bind<commands::args::ReadFiletools>(
      [path](commands::CommandRequest request) { commands::respond_json(std::move(request), read_filetools(path())); });
  registry.bind<commands::args::WriteFiletools>(
      [path](commands::CommandRequest request, const commands::args::WriteFiletools& args) {
        commands::respond_json(std::move(request), write_filetools(args.data, path()));
      });
}

void bind_builtin_instant_send_commands(commands::CommandRegistry& registry, InstantSendLists lists,
                                        InstantSendEffects effects) {
  registry.bind<commands::args::LoadInstantSendActions>(
      [lists](commands::CommandRequest request, const commands::args::LoadInstantSendActions& args) {
        commands::respond_json(std::move(request), load_instant_send_actions_reply(args.action_type, lists));
      });
  // Copies `err` out of `effects` here, so this binding must stay ahead of the last one, which
  // moves `effects` away.
  registry.bind<commands::args::GetFolders>([lists, err = effects.err](commands::CommandRequest request) {
    std::move(request).resolve_json_text(get_folders_reply(lists, *err));
  });
  // Takes the arguments without the request and returns Null, so the answer says nothing about how
  // the action went.
  registry.bind<commands::args::PerformInstantSendAction>(
      [effects = std::move(effects)](const commands::args::PerformInstantSendAction& args) {
        perform_instant_send_action(args.data, effects);
        return commands::Null{};
      });
}

// Both callbacks work on the listing's own record type. The first reads the commands anew on each
// call through the captured context, which must outlive the source; the second only hands back
// what the first stored.
items::CustomCommandSource item_command_source(const CommandContext& context) {
  return {
      .all_custom_commands =
          [&context] {
            std::vector<items::CustomCommand> listed;
            // The list is a temporary that lives until the loop ends, so its strings can be moved
            // out. The execution is a separate field, still intact when it is serialized.
            for (auto& command : all_custom_commands_impl(context)) {
              listed.push_back({std::move(command.id), std::move(command.name), std::move(command.description),
                                std::move(command.icon), serialize_command_execution(command.execution)});
            }
            return listed;
          },
      // The listing carries each execution in its serialized form already.
      .serialize_command_execution = [](const items::CustomCommand& command) -> sorvane::Result<json> {
        return command.execution;
      },
  };
}

// The handlers keep references to the context, the search mod folder and the action files, so the
// program_ functions must hand out objects that live as long as the registry is used.
void install_custom_commands(runtime::Services& services) {
  const CommandContext& context = program_context();
  bind_custom_command_commands(services.commands, context);
  bind_search_mod_commands(services.commands, program_search_mod_folder());
  bind_instant_send_action_commands(services.commands, program_action_files());
  // Wrapped in a lambda so that the path is worked out at each request and not once at start-up.
  bind_filetools_commands(services.commands, [] { return filetools_json_path(); });
  // The app handle is captured by reference and used only when an action asks for the main window,
  // so it must outlive the bindings.
  bind_builtin_instant_send_commands(
      services.commands, item_index_lists(items::item_index_cells()),
      desktop_instant_send_effects([&app = services.app] { integrations::apply_main_window_action(app); }));
}

}  // namespace custom_commands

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
  registry.bind("all_custom_commands", [&context](commands::CommandRequest request) {
    json reply = all_custom_commands_reply(context);
    if (auto text = commands::reply_text(reply); !text) {
      reply = runtime::error_reply("Failed to serialize custom commands: " + text.error());
    }
    commands::respond_json(std::move(request), std::move(reply));
  });
  registry.bind("get_custom_command_by_id", [&context](commands::CommandRequest request) {
    auto id = commands::decode_arg<std::string>(request, "id");
    if (!id) return commands::reject_args(std::move(request), id.error());
    commands::respond_json(std::move(request), get_custom_command_by_id_impl(*id, context));
  });
  registry.bind("create_custom_command", [&context](commands::CommandRequest request) {
    auto form = commands::decode_arg<json>(request, "customCommandForm");
    if (!form) return commands::reject_args(std::move(request), form.error());
    commands::respond_json(std::move(request), create_custom_command_impl(*form, context));
  });
  registry.bind("update_custom_command", [&context](commands::CommandRequest request) {
    auto form = commands::decode_arg<json>(request, "customCommandForm");
    if (!form) return commands::reject_args(std::move(request), form.error());
    commands::respond_json(std::move(request), update_custom_command_impl(*form, context));
  });
  registry.bind("delete_custom_command", [&context](commands::CommandRequest request) {
    auto id = commands::decode_arg<std::string>(request, "id");
    if (!id) return commands::reject_args(std::move(request), id.error());
    commands::respond_json(std::move(request), delete_custom_command_impl(*id, context));
  });
}

void bind_search_mod_commands(commands::CommandRegistry& registry, const SearchModFolder& folder) {
  // Failures reject the call with their text as a JSON string.
  auto answer = [](commands::CommandRequest request, sorvane::Result<void> done) {
    if (!done) return std::move(request).reject(done.error());
    commands::reply_null(std::move(request));
  };
  registry.bind("create_search_mod", [&folder](commands::CommandRequest request) {
    auto args = commands::decode_args<std::string, std::string, std::string, std::string>(request, "name", "pattern",
                                                                                          "command", "loadingMessage");
    if (!args) return commands::reject_args(std::move(request), args.error());
    auto& [name, pattern, command, loading_message] = *args;
    auto created = create_search_mod_impl(folder, {new_unique_id(), std::move(name), std::move(pattern),
                                                   std::move(command), true, std::move(loading_message)});
    if (!created) return std::move(request).reject(created.error());
    std::move(request).resolve_json_text(serialize_search_mod(*created));
  });
  registry.bind("update_search_mod", [&folder, answer](commands::CommandRequest request) {
    auto args = commands::decode_args<std::string, std::string, std::string, std::string, bool, std::string>(
        request, "id", "name", "pattern", "command", "enabled", "loadingMessage");
    if (!args) return commands::reject_args(std::move(request), args.error());
    auto& [id, name, pattern, command, enabled, loading_message] = *args;
    answer(std::move(request),
           update_search_mod_impl(folder, {std::move(id), std::move(name), std::move(pattern), std::move(command),
                                           enabled, std::move(loading_message)}));
  });
  registry.bind("delete_search_mod", [&folder, answer](commands::CommandRequest request) {
    auto id = commands::decode_arg<std::string>(request, "id");
    if (!id) return commands::reject_args(std::move(request), id.error());
    answer(std::move(request), delete_search_mod_impl(folder, *id));
  });
  registry.bind("reorder_search_mods", [&folder, answer](commands::CommandRequest request) {
    auto ids = commands::decode_arg<std::vector<std::string>>(request, "orderedIds");
    if (!ids) return commands::reject_args(std::move(request), ids.error());
    answer(std::move(request), reorder_search_mods_impl(folder, *ids));
  });
  registry.bind("get_all_search_mods", [&folder](commands::CommandRequest request) {
    std::move(request).resolve_json_text(all_search_mods_json(folder));
  });
}

void bind_instant_send_action_commands(commands::CommandRegistry& registry, const ActionFiles& files) {
  registry.bind("create_custom_instant_send_action", [&files](commands::CommandRequest request) {
    auto args = commands::decode_args<std::string, std::string, std::string, std::string, std::optional<std::string>,
                                      std::optional<bool>>(request, "name", "actionType", "firstAct", "secondAct",
                                                           "secondActName", "secondActIsFinder");
    if (!args) return commands::reject_args(std::move(request), args.error());
    auto& [name, action_type, first_act, second_act, second_act_name, is_finder] = *args;
    commands::respond_json(
        std::move(request),
        create_custom_instant_send_action(files, {std::move(name), std::move(action_type), std::move(first_act),
                                                  std::move(second_act), std::move(second_act_name), is_finder}));
  });
  registry.bind("load_custom_instant_send_actions", [&files](commands::CommandRequest request) {
    commands::respond_json(std::move(request), load_custom_instant_send_actions(files));
  });
  registry.bind("get_custom_instant_send_actions_for_type", [&files](commands::CommandRequest request) {
    auto type = commands::decode_arg<std::string>(request, "actionType");
    if (!type) return commands::reject_args(std::move(request), type.error());
    commands::respond_json(std::move(request), get_custom_instant_send_actions_for_type(files, *type));
  });
  registry.bind("delete_custom_instant_send_action", [&files](commands::CommandRequest request) {
    auto id = commands::decode_arg<std::string>(request, "actionId");
    if (!id) return commands::reject_args(std::move(request), id.error());
    commands::respond_json(std::move(request), delete_custom_instant_send_action(files, *id));
  });
}

void bind_filetools_commands(commands::CommandRegistry& registry, std::function<std::filesystem::path()> path) {
  registry.bind("read_filetools", [path](commands::CommandRequest request) {
    commands::respond_json(std::move(request), read_filetools(path()));
  });
  registry.bind("write_filetools", [path](commands::CommandRequest request) {
    auto data = commands::decode_arg<json>(request, "data");
    if (!data) return commands::reject_args(std::move(request), data.error());
    commands::respond_json(std::move(request), write_filetools(*data, path()));
  });
}

void bind_builtin_instant_send_commands(commands::CommandRegistry& registry, InstantSendLists lists,
                                        InstantSendEffects effects) {
  registry.bind("load_instant_send_actions", [lists](commands::CommandRequest request) {
    auto type = commands::decode_arg<std::optional<std::string>>(request, "actionType");
    if (!type) return commands::reject_args(std::move(request), type.error());
    commands::respond_json(std::move(request), load_instant_send_actions_reply(*type, lists));
  });
  registry.bind("get_folders", [lists, err = effects.err](commands::CommandRequest request) {
    std::move(request).resolve_json_text(get_folders_reply(lists, *err));
  });
  registry.bind("perform_instant_send_action", [effects = std::move(effects)](commands::CommandRequest request) {
    auto data = commands::decode_arg<json>(request, "data");
    if (!data) return commands::reject_args(std::move(request), data.error());
    perform_instant_send_action(*data, effects);
    commands::reply_null(std::move(request));
  });
}

items::CustomCommandSource item_command_source(const CommandContext& context) {
  return {
      .all_custom_commands =
          [&context] {
            std::vector<items::CustomCommand> listed;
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

void install_custom_commands(runtime::Services& services) {
  const CommandContext& context = program_context();
  bind_custom_command_commands(services.commands, context);
  bind_search_mod_commands(services.commands, program_search_mod_folder());
  bind_instant_send_action_commands(services.commands, program_action_files());
  bind_filetools_commands(services.commands, [] { return filetools_json_path(); });
  bind_builtin_instant_send_commands(
      services.commands, item_index_lists(items::item_index_cells()),
      desktop_instant_send_effects([&app = services.app] { integrations::apply_main_window_action(app); }));
}

}  // namespace custom_commands

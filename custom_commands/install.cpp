#include <string>

#include "commands/commands.h"
#include "custom_commands/custom_commands.h"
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
  items::custom_command_source().bind(item_command_source(context));
}

}  // namespace custom_commands

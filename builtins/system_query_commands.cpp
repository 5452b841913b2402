#include "builtins/system_query_commands.h"

#include <cstdint>
#include <iostream>
#include <thread>

#include "platform/accent_color.h"

namespace builtins {
namespace {

using nlohmann::json;

void reply_empty_object(commands::CommandRequest request) {
  commands::respond_json(std::move(request), json::object());
}

}  // namespace

void bind_system_query_commands(commands::CommandRegistry& registry) {
  registry.bind("get_accent_color_hex", [](commands::CommandRequest request) {
    commands::respond_json(std::move(request), json(platform::desktop_accent_color().value_or("#3584E4")));
  });
  registry.bind("begin_indexing_while_onboarding", [](commands::CommandRequest request) {
    std::cout << "[vantrel] DEFUNCT: Indexing in background is no longer necessary" << std::endl;
    commands::reply_null(std::move(request));
  });
  registry.bind("load_stickers", [](commands::CommandRequest request) {
    std::cout << "Loading all stickers ..." << std::endl;
    reply_empty_object(std::move(request));
  });
  for (const char* name : {"create_sticker", "update_sticker"}) {
    registry.bind(name, [](commands::CommandRequest request) {
      auto args = commands::decode_args<json>(request, "form");
      if (!args) return commands::reject_args(std::move(request), args.error());
      reply_empty_object(std::move(request));
    });
  }
  registry.bind("delete_sticker", [](commands::CommandRequest request) {
    auto args = commands::decode_args<std::int64_t>(request, "stickerId");
    if (!args) return commands::reject_args(std::move(request), args.error());
    reply_empty_object(std::move(request));
  });
}

void bind_contacts_permission_command(commands::CommandRegistry& registry, ContactsPermissionContext context) {
  registry.bind("request_contacts_permission", [context](commands::CommandRequest request) {
    auto opened = context.opener->open_named("Contacts", std::nullopt);
    if (!opened) {
      std::cerr << "CONTACTS_PERM_ERR_1 Failed to open Contacts app: " << opened.error() << std::endl;
      return commands::reply_null(std::move(request));
    }
    std::this_thread::sleep_for(context.settle);
    context.spawn(context.fetch_contacts);
    commands::reply_null(std::move(request));
  });
}

}  // namespace builtins

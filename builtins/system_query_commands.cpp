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
  registry.bind<commands::args::GetAccentColorHex>([](commands::CommandRequest request) {
    commands::respond_json(std::move(request), json(platform::desktop_accent_color().value_or("#3584E4")));
  });
  registry.bind<commands::args::BeginIndexingWhileOnboarding>([] {
    std::cout << "[vantrel] DEFUNCT: Indexing in background is no longer necessary" << std::endl;
    return commands::Null{};
  });
  registry.bind<commands::args::LoadStickers>([](commands::CommandRequest request) {
    std::cout << "Loading all stickers ..." << std::endl;
    reply_empty_object(std::move(request));
  });
  // The form and the id are required, though nothing keeps stickers.
  registry.bind<commands::args::CreateSticker>(
      [](commands::CommandRequest request, const commands::args::CreateSticker&) {
        reply_empty_object(std::move(request));
      });
  registry.bind<commands::args::UpdateSticker>(
      [](commands::CommandRequest request, const commands::args::UpdateSticker&) {
        reply_empty_object(std::move(request));
      });
  registry.bind<commands::args::DeleteSticker>(
      [](commands::CommandRequest request, const commands::args::DeleteSticker&) {
        reply_empty_object(std::move(request));
      });
}

void bind_contacts_permission_command(commands::CommandRegistry& registry, ContactsPermissionContext context) {
  registry.bind<commands::args::RequestContactsPermission>([context] {
    auto opened = context.opener->open_named("Contacts", std::nullopt);
    if (!opened) {
      std::cerr << "CONTACTS_PERM_ERR_1 Failed to open Contacts app: " << opened.error() << std::endl;
      return commands::Null{};
    }
    std::this_thread::sleep_for(context.settle);
    context.spawn(context.fetch_contacts);
    return commands::Null{};
  });
}

}  // namespace builtins

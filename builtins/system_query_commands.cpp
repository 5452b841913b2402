/*
 * Binds handlers for a handful of small page commands to a registry. Most reply at once, with the
 * desktop's colour, null or an empty object. The Contacts handler instead works in steps that must
 * keep their order: open the application, pause, then pass the follow-up task to the caller's
 * `spawn`.
 */
#include "builtins/system_query_commands.h"

#include <cstdint>
#include <iostream>
#include <thread>

#include "platform/accent_color.h"

namespace builtins {

void bind_system_query_commands(commands::CommandRegistry& registry) {
  registry.bind<commands::args::GetAccentColorHex>([] { return platform::desktop_accent_color().value_or("#3584E4"); });
  registry.bind<commands::args::BeginIndexingWhileOnboarding>([] {
    std::cout << "[vantrel] DEFUNCT: Indexing in background is no longer necessary" << std::endl;
    return commands::Null{};
  });
  registry.bind<commands::args::LoadStickers>([] {
    std::cout << "Loading all stickers ..." << std::endl;
    return commands::EmptyObject{};
  });
  // The form and the id are required, though nothing keeps stickers.
  registry.bind<commands::args::CreateSticker>(
      [](const commands::args::CreateSticker&) { return commands::EmptyObject{}; });
  registry.bind<commands::args::UpdateSticker>(
      [](const commands::args::UpdateSticker&) { return commands::EmptyObject{}; });
  registry.bind<commands::args::DeleteSticker>(
      [](const commands::args::DeleteSticker&) { return commands::EmptyObject{}; });
}

void bind_contacts_permission_command(commands::CommandRegistry& registry, ContactsPermissionContext context) {
  // The context is copied into the handler, so the caller's copy may go, but `opener` is a bare
  // pointer that must be set and outlive the handler.
  registry.bind<commands::args::RequestContactsPermission>([context] {
    auto opened = context.opener->open_named("Contacts", std::nullopt);
    if (!opened) {
      std::cerr << "CONTACTS_PERM_ERR_1 Failed to open Contacts app: " << opened.error() << std::endl;
      return commands::Null{};
    }
    // The pause runs inside the handler, so the reply waits for it.
    std::this_thread::sleep_for(context.settle);
    context.spawn(context.fetch_contacts);
    return commands::Null{};
  });
}

}  // namespace builtins

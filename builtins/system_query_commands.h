#pragma once
// The small system-query page commands of the built-in items:
//
//   get_accent_color_hex              the desktop's accent colour
//                                     (platform/accent_color.h), as
//                                     "#RRGGBB"; Adwaita's blue "#3584E4"
//                                     when neither the portal nor a theme
//                                     answers
//   begin_indexing_while_onboarding   a retired command: prints
//                                     "[vantrel] DEFUNCT: Indexing in
//                                     background is no longer necessary"
//   request_contacts_permission       opens Contacts (the application named
//                                     so), then after a pause asks it for
//                                     its people in the background, which
//                                     raises the prompt where there is one
//   load_stickers, create_sticker, update_sticker, delete_sticker
//                                     placeholders that store nothing and
//                                     reply {}
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "platform/app_opener.h"

namespace builtins {

void bind_system_query_commands(commands::CommandRegistry& registry);

struct ContactsPermissionContext {
  platform::AppOpener* opener = nullptr;
  // Runs a task in the background.
  std::function<void(std::function<void()>)> spawn;
  // The background task: asks Contacts for its people.
  std::function<void()> fetch_contacts;
  // The pause between opening Contacts and asking it.
  std::chrono::milliseconds settle{500};
};

// `request_contacts_permission`: replies null. When Contacts does not open,
// prints "CONTACTS_PERM_ERR_1 Failed to open Contacts app: <error>" on
// standard error and starts nothing more.
void bind_contacts_permission_command(commands::CommandRegistry& registry, ContactsPermissionContext context);

}  // namespace builtins

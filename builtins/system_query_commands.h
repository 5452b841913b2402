#pragma once
// The small system-query page commands of the built-in items:
//
//   get_accent_color_hex              the accent colour that `defaults read
//                                     -g AppleAccentColor` names, else
//                                     "#007AFF" (always so where there is no
//                                     `defaults`)
//   begin_indexing_while_onboarding   a retired command: prints
//                                     "[vantrel] DEFUNCT: Indexing in
//                                     background is no longer necessary"
//   load_stickers, create_sticker, update_sticker, delete_sticker
//                                     placeholders that store nothing and
//                                     reply {}
#include <optional>
#include <string>
#include <string_view>

#include "commands/commands.h"

namespace builtins {

// The colour of an accent value as `defaults` prints it (none: the tool
// failed or printed nothing readable).
std::string accent_color_hex(std::optional<std::string_view> defaults_output);

void bind_system_query_commands(commands::CommandRegistry& registry);

}  // namespace builtins

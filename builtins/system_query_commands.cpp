#include "builtins/system_query_commands.h"

#include <charconv>
#include <cstdint>
#include <iostream>
#include <thread>

#include "platform/process.h"
#include "sorvane-common/debug_text.h"

namespace builtins {
namespace {

using nlohmann::json;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A signed 32-bit decimal with an optional leading "+" or "-".
std::optional<std::int32_t> read_int32(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void reply_empty_object(commands::CommandRequest request) {
  commands::respond_json(std::move(request), json::object());
}

}  // namespace

std::string accent_color_hex(std::optional<std::string_view> output) {
  static constexpr const char* kColours[] = {"#8E8E93", "#FF3B30", "#FF9500", "#FFCC00",
                                             "#34C759", "#007AFF", "#AF52DE", "#FF2D55"};
  if (!output) return "#007AFF";
  const auto value = read_int32(*output);
  if (!value || *value < -1 || *value > 6) return "#007AFF";
  return kColours[*value + 1];
}

void bind_system_query_commands(commands::CommandRegistry& registry) {
  registry.bind("get_accent_color_hex", [](commands::CommandRequest request) {
    auto output = platform::run_program(platform::Command{"defaults", {"read", "-g", "AppleAccentColor"}});
    std::optional<std::string> text;
    if (output && output->status.success()) text = sorvane::lossy_utf8(output->out);
    commands::respond_json(std::move(request), json(accent_color_hex(text)));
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

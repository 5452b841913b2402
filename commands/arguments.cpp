/*
 * Builds the rejection texts for argument decoding, looks a key up in the payload and sends a
 * finished text as the rejection. The detail builders give only the inner part, which callers pass
 * through wrap_error.
 */
#include "commands/arguments.h"

namespace commands {
namespace detail {

std::string wrap_error(const CommandArgument& arg, std::string_view detail) {
  std::string text = "invalid args `";
  text.append(arg.key).append("` for command `").append(arg.command).append("`: ").append(detail);
  return text;
}

std::string missing_key_detail(const CommandArgument& arg) {
  std::string text = "command ";
  text.append(arg.command).append(" missing required key ").append(arg.key);
  return text;
}

std::string bytes_payload_detail(const CommandArgument& arg) {
  std::string text = "command ";
  text.append(arg.command)
      .append(" expected a value for key ")
      .append(arg.key)
      .append(" but the IPC call used a bytes payload");
  return text;
}

const nlohmann::json* find_argument(const CommandArgument& arg) {
  const auto& payload = arg.request.payload();
  if (!payload.is_object()) return nullptr;
  auto it = payload.find(arg.key);
  // Points into the request's own payload, so it must not outlive the request.
  return it == payload.end() ? nullptr : &*it;
}

}  // namespace detail

// Takes the request by value because reject spends its reply.
void reject_args(CommandRequest request, const std::string& error_text) { std::move(request).reject(error_text); }

}  // namespace commands

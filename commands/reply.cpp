/*
 * Turns a handler's outcome into the one answer its call gets. Values pass through respond_json,
 * which writes them as compact JSON and checks the bytes before resolving; failures and unwritable
 * values become rejections. Fixed text such as "null" skips that check.
 */
#include "commands/reply.h"

#include <utility>

#include "runtime/error_reply.h"
#include "sorvane-common/debug_text.h"
#include "sorvane-common/json.h"

namespace commands {
namespace {

// The first byte offset in `text` that starts no valid UTF-8 sequence.
std::optional<std::size_t> invalid_utf8_at(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    // A length of zero marks a bad sequence; it must return here, since adding it would loop for
    // ever.
    auto length = sorvane::utf8_sequence_length(text.substr(i));
    if (length == 0) return i;
    i += length;
  }
  return std::nullopt;
}

}  // namespace

sorvane::Result<std::string> reply_text(const nlohmann::json& value) {
  std::string text = sorvane::write_json_compact(value);
  // Strings go out byte for byte; the page can only read UTF-8.
  if (auto at = invalid_utf8_at(text)) {
    // The offset counts bytes of the whole JSON text, including braces, keys and quotes, not bytes
    // within the offending string.
    return sorvane::err("invalid UTF-8 in reply at byte " + std::to_string(*at));
  }
  return text;
}

void respond_json(CommandRequest request, CommandOutcome outcome) {
  if (!outcome) {
    std::move(request).reject(outcome.error());
    return;
  }
  auto text = reply_text(*outcome);
  if (!text) {
    std::move(request).reject(text.error());
    return;
  }
  std::move(request).resolve_json_text(std::move(text).value());
}

void reply_json_value(CommandRequest request, sorvane::Result<std::optional<std::string>, nlohmann::json> outcome) {
  if (!outcome) {
    std::move(request).reject(outcome.error());
    return;
  }
  auto& text = *outcome;
  respond_json(std::move(request), text ? nlohmann::json(std::move(*text)) : nlohmann::json());
}

void reply_null(CommandRequest request) { std::move(request).resolve_json_text("null"); }

ErrorReply error_reply(std::string_view message) {
  // The returned value is dropped; the page gets its failure from the ErrorReply below.
  runtime::error_reply(message);
  return ErrorReply{std::string(message)};
}

}  // namespace commands

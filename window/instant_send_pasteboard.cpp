/*
 * Carries out the steps of an instant send: the pasteboard is stashed, Control+C makes the focused
 * window copy, and the text read afterwards is kept as the selection.
 */
#include "window/instant_send_pasteboard.h"

#include <utility>

#include "clipboard/clipboard.h"

namespace window {

std::optional<std::string> stash_pasteboard(platform::Pasteboard& pasteboard) {
  auto guard = clipboard::clipboard_lock().lock();
  clipboard::set_stash(guard.stash(), pasteboard);
  return std::nullopt;
}

bool send_copy_keystroke(platform::SyntheticKeys& keys) {
  return keys.send_chord({platform::kKeyC, platform::kKeyControl}).ok();
}

sorvane::Result<std::string> read_pasteboard_text(platform::Pasteboard& pasteboard) {
  auto text = pasteboard.read_text();
  if (!text) return sorvane::err("no text on the pasteboard");
  return std::move(*text);
}

void keep_selection(std::string text) {
  auto guard = clipboard::clipboard_lock().lock();
  // Replaces only the selection; the entry saved by stash_pasteboard stays.
  guard.stash().selection = nlohmann::json{{"data", std::move(text)}, {"type", "text"}};
}

}  // namespace window

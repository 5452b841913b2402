#pragma once
// The pasteboard side of instant send, over the clipboard's stash and the
// desktop's pasteboard and synthetic keys (what install_window binds into
// WindowHooks):
//
//   stash_pasteboard       the pasteboard saved into the stash, under the
//                          clipboard lock (held only for that)
//   send_copy_keystroke    Control+C to the window that has the focus;
//                          false when no key could be sent
//   read_pasteboard_text   the pasteboard's text ("no text on the
//                          pasteboard" when it holds none)
//   keep_selection         {"type": "text", "data": <text>} as the stash's
//                          selection, under the clipboard lock
#include <optional>
#include <string>

#include "platform/pasteboard.h"
#include "platform/synthetic_keys.h"
#include "sorvane-common/result.h"

namespace window {

std::optional<std::string> stash_pasteboard(platform::Pasteboard& pasteboard = platform::general_pasteboard());
bool send_copy_keystroke(platform::SyntheticKeys& keys = platform::synthetic_keys());
sorvane::Result<std::string> read_pasteboard_text(platform::Pasteboard& pasteboard = platform::general_pasteboard());
void keep_selection(std::string text);

}  // namespace window

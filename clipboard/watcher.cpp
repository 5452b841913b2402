/*
 * Polls the pasteboard's change count and routes a detected change to the instant-send hand-over,
 * to the history capture or to neither. The loop calls the handler under a guard; the handler uses
 * up the one-shot flags in the shared ClipboardState first, then consults the history switch and
 * the application filter before it captures.
 */
#include "clipboard/watcher.h"

#include <algorithm>
#include <iostream>
#include <thread>

#include "clipboard/clipboard.h"
#include "clipboard/url.h"
#include "runtime/context_streams.h"
#include "runtime/fatal.h"
#include "runtime/required.h"
#include "runtime/thread_start.h"
#include "sorvane-common/base64.h"

namespace clipboard {
namespace {

constexpr std::chrono::milliseconds kArmingWindow{500};

platform::Pasteboard& watched_pasteboard(const WatcherContext& c) {
  return c.pasteboard ? *c.pasteboard : platform::general_pasteboard();
}

// Decodes one UTF-8 scalar value at `i` (a bad byte counts as one).
char32_t next_scalar(const std::string& s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const int length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text counts as a single byte, so the loop below stays
  // within the string. `i` must be less than s.size() on entry.
  if (length == 1 || i + length > s.size()) {
    ++i;
    return b;
  }
  // The mask keeps the payload bits of the lead byte: for C3 A9 it is 0x1F, which gives 3, and 3
  // << 6 | 0x29 is 0xE9.
  char32_t value = b & (0x7F >> length);
  for (int k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += length;
  return value;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A word starts where white space, or the start of the text, meets anything else, so "a  b" has 2
// words and 4 characters.
std::string describe_text(const std::string& text) {
  std::size_t words = 0, characters = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    const bool space = is_white_space(next_scalar(text, i));
    ++characters;
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return std::to_string(words) + " words, " + std::to_string(characters) + " characters";
}

// The application filter; false when the change is not to be recorded.
bool passes_app_filter(const WatcherContext& c) {
  const auto& app = runtime::required(c.current_app, "current_app");
  auto name = app.try_get(c.filter_wait);
  if (!name) {
    runtime::err_of(c) << "CLIPB_ERR_1: Failed to acquire lock" << std::endl;
    return false;
  }
  auto& settings = runtime::required(c.settings, "settings");
  auto read = settings.read(c.filter_wait);
  if (!read) {
    runtime::err_of(c) << "CLIPB_ERR_2: Failed to acquire lock" << std::endl;
    return false;
  }
  const auto& targets = (*read)->clipboardHistoryAppTargets;
  const bool listed = std::find(targets.begin(), targets.end(), *name) != targets.end();
  // An empty list therefore records nothing in allow-list mode and everything in block-list mode.
  return (*read)->clipboardHistoryAppTargetsWhitelistMode ? listed : !listed;
}

}  // namespace

std::optional<nlohmann::json> instant_send_selection(platform::Pasteboard& pasteboard) {
  const platform::PasteboardKinds kinds = pasteboard.available();
  // The order of the tests sets the precedence: files win over an image, and an image wins over
  // text such as its caption.
  if (kinds.files) {
    const std::vector<std::string> uris = pasteboard.read_file_uris().value_or(std::vector<std::string>{});
    nlohmann::json paths = nlohmann::json::array();
    for (const std::string& uri : uris) paths.push_back(path_of_file_uri(uri));
    // Taken before the move below empties `paths`.
    const std::size_t n = paths.size();
    return nlohmann::json{{"data", std::move(paths)},
                          {"display_name", std::to_string(n) + (n == 1 ? " file" : " files")},
                          {"type", "file"}};
  }
  if (kinds.image) {
    auto png = pasteboard.read_png();
    if (!png) return std::nullopt;
    return nlohmann::json{{"data", sorvane::base64_encode(*png)}, {"desc", ""}, {"type", "image"}};
  }
  if (kinds.text) {
    const std::string text = pasteboard.read_text().value_or("");
    return nlohmann::json{{"data", text}, {"desc", describe_text(text)}, {"type", is_link_text(text) ? "url" : "text"}};
  }
  return std::nullopt;
}

void handle_clipboard_change(const WatcherContext& c) {
  // The program's own write is skipped only while the pasteboard still holds
  // it: a user copy that replaced it within the same interval is recorded.
  if (!c.state) runtime::fatal("the clipboard watcher without the clipboard's state");
  ClipboardState& state = *c.state;
  // The exchange comes first, so this change uses up the flag even when the contents are no longer
  // the program's own.
  if (state.ignore_next_change.exchange(false) && watched_pasteboard(c).owns_contents()) return;

  if (state.instant_send_armed.load(std::memory_order_acquire)) {
    // Disarmed before the age is checked, so a stale arming cannot claim a later copy.
    state.instant_send_armed.store(false, std::memory_order_release);
    const auto armed_at = state.instant_send_armed_at.get();
    // The cast drops fractions: 500.9 ms counts as 500 and is in time, 501 is not. Without a
    // recorded time the copy is treated as an ordinary one.
    if (armed_at && std::chrono::duration_cast<std::chrono::milliseconds>(c.now() - *armed_at) <= kArmingWindow) {
      if (auto selection = instant_send_selection(watched_pasteboard(c)); selection && c.hand_over) {
        c.hand_over(std::move(*selection));
      }
      // Returns even when nothing was handed over, so a copy inside the window stays out of the
      // history.
      return;
    }
    runtime::out_of(c) << "🔥 Prevented false positive on Send" << std::endl;
  }

  // Tested after instant send, which therefore works with the history off.
  if (!state.history_on.load()) return;
  if (!passes_app_filter(c)) return;
  if (c.capture) c.capture();
}

void clipboard_watcher_loop(const WatcherContext& c) {
  platform::Pasteboard& pasteboard = watched_pasteboard(c);
  // The count seen last; read before the first wait, so the very first
  // change (from a count of 0) is noticed like any other.
  std::uint64_t last_seen = pasteboard.change_count();
  while (true) {
    if (c.wait_for_stop) {
      if (c.wait_for_stop(c.interval)) return;
    } else {
      std::this_thread::sleep_for(c.interval);
    }
    const std::uint64_t count = pasteboard.change_count();
    if (count == last_seen) continue;
    // Stored before the handling, so a change whose handling fails is not tried again, and a copy
    // made meanwhile still shows as a new count.
    last_seen = count;
    // A failure ends the handling of this change alone (it is reported);
    // the watcher goes on.
    runtime::run_guarded([&] { handle_clipboard_change(c); });
  }
}

}  // namespace clipboard

/*
 * Checks the instant send steps against recording fakes: first the exact key events of the copy,
 * then stash, read and keep in the order a real send needs. The stash itself is the clipboard's
 * shared one.
 */
#include "window/instant_send_pasteboard.h"

#include <gtest/gtest.h>

#include "clipboard/clipboard.h"
#include "platform/fake_synthetic_keys.h"

namespace window {
namespace {

TEST(InstantSendPasteboard, TheCopyIsControlCAsFourKeyEvents) {
  platform::RecordingSyntheticKeys keys;
  ASSERT_TRUE(send_copy_keystroke(keys));
  // The events name Control by its key symbol, not by the modifier constant passed to send_chord.
  const auto control = platform::modifier_symbols(platform::kKeyControl).at(0);
  EXPECT_EQ(keys.events(), (std::vector<platform::SyntheticKeyEvent>{
                               {control, true}, {platform::kKeyC, true}, {platform::kKeyC, false}, {control, false}}));
  // With a failure set, the fake refuses the chord, which has to come back as false.
  keys.failure = "no XTest";
  EXPECT_FALSE(send_copy_keystroke(keys));
}

TEST(InstantSendPasteboard, TheSelectionIsStashedReadAndKeptAsText) {
  platform::RecordingPasteboard pasteboard;
  EXPECT_EQ(read_pasteboard_text(pasteboard).error(), "no text on the pasteboard");

  ASSERT_TRUE(pasteboard.write_text("what the user had").ok());
  EXPECT_EQ(stash_pasteboard(pasteboard), std::nullopt);
  {
    // The block releases the guard before keep_selection asks for the same lock.
    auto guard = clipboard::clipboard_lock().lock();
    EXPECT_EQ(guard.stash().entry.type, std::optional<std::string>("text"));
    EXPECT_EQ(guard.stash().entry.data, std::optional<std::string>("what the user had"));
  }

  ASSERT_TRUE(pasteboard.write_text("selected words").ok());
  auto text = read_pasteboard_text(pasteboard);
  ASSERT_TRUE(text.ok());
  keep_selection(*text);
  EXPECT_EQ(clipboard::clipboard_lock().lock().stash().selection,
            (nlohmann::json{{"data", "selected words"}, {"type", "text"}}));
}

}  // namespace
}  // namespace window

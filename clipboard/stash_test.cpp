/*
 * Exercises the snapshot-and-restore cycle of the pasteboard on a recording fake: another
 * program's copy goes on it, set_stash captures that, something else overwrites it, and use_stash
 * writes the captured contents back. Besides the contents, the tests follow the own-write flag,
 * which a restore raises when it writes, lowers again when the write fails and leaves alone when
 * it has nothing to write. A last test fixes the order of key events in the paste keystroke.
 */
#include <gtest/gtest.h>

#include "clipboard/clipboard.h"
#include "platform/fake_synthetic_keys.h"
#include "sorvane-common/base64.h"

namespace clipboard {
namespace {

using platform::PasteboardContents;

// An omitted argument means that kind is absent. The initialiser is positional, so the order here
// has to follow the order of the fields in PasteboardContents.
PasteboardContents make(std::optional<std::string> text, std::optional<std::string> html = std::nullopt,
                        std::optional<std::string> rtf = std::nullopt, std::vector<std::string> files = {},
                        std::optional<std::string> png = std::nullopt) {
  return {std::move(text), std::move(html), std::move(rtf), std::move(files), std::move(png)};
}

// The length is given explicitly and covers the eight signature bytes; what follows is filler,
// since the round trip is compared byte for byte.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

// Runs each test with the own-write flag of its own.
class Stash : public ::testing::Test {
 protected:
  std::atomic<bool> own_write_{false};
};

TEST_F(Stash, SnapshotTakesTheFirstKindPresentAndRestoresItAsItself) {
  // `entry` names a single kind, while `restored` can hold more than that (rtf brings its html and
  // text back) or less than `before` (an image loses its caption).
  struct Case {
    const char* name;
    PasteboardContents before;
    nlohmann::json entry;
    PasteboardContents restored;
  };
  const std::string file_a = "file:///home/u/a%20b.txt", file_b = "file:///home/u/c.txt";
  const Case cases[] = {
      {"image and text: the image",
       make("caption", std::nullopt, std::nullopt, {}, kPng),
       {{"data", sorvane::base64_encode(kPng)}, {"releaseMethod", "set_image"}, {"type", "image"}},
       make(std::nullopt, std::nullopt, std::nullopt, {}, kPng)},
      {"rtf and text: the rtf, with its text",
       make("plain", std::nullopt, "{\\rtf1 plain}"),
       {{"data", "{\\rtf1 plain}"}, {"releaseMethod", "set_rich_text"}, {"type", "rtf"}},
       make("plain", std::nullopt, "{\\rtf1 plain}")},
      {"rtf, html and text all come back",
       make("t", "<b>t</b>", "{\\rtf1 t}"),
       {{"data", "{\\rtf1 t}"}, {"releaseMethod", "set_rich_text"}, {"type", "rtf"}},
       make("t", "<b>t</b>", "{\\rtf1 t}")},
      {"html and text",
       make("t", "<b>t</b>"),
       {{"data", "<b>t</b>"}, {"releaseMethod", "set_html"}, {"type", "html"}},
       make("t", "<b>t</b>")},
      {"plain text",
       make("héllo"),
       {{"data", "héllo"}, {"releaseMethod", "set_text"}, {"type", "text"}},
       make("héllo")},
      {"files: the last in data, every file restored",
       make("x", std::nullopt, std::nullopt, {file_a, file_b}),
       {{"data", "/home/u/c.txt"}, {"releaseMethod", "set_files_uris"}, {"type", "file"}},
       make(std::nullopt, std::nullopt, std::nullopt, {file_a, file_b})},
      {"addresses that are not files fall through to the text",
       make("https://example.com", std::nullopt, std::nullopt, {"https://example.com"}),
       {{"data", "https://example.com"}, {"releaseMethod", "set_text"}, {"type", "text"}},
       make("https://example.com")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::RecordingPasteboard pasteboard;
    pasteboard.others_copy(c.before);
    ClipboardStash stash;
    set_stash(stash, pasteboard);
    EXPECT_EQ(stash.entry.to_json(), c.entry);

    // Without this overwrite the contents check below would pass even if use_stash wrote nothing.
    pasteboard.others_copy(make("written in between"));
    // The previous case left the flag raised; unless it is lowered here, the check after the
    // restore proves nothing.
    own_write_.store(false);
    ASSERT_TRUE(use_stash(stash, pasteboard, own_write_));
    EXPECT_EQ(pasteboard.contents(), c.restored);
    EXPECT_TRUE(own_write_.load()) << "a real write must be left out of the history";
    // A stash serves one restore: using it empties the entry.
    EXPECT_TRUE(stash.entry.empty());
  }
}

TEST_F(Stash, AnEmptyPasteboardStashesTheAllNullEntryAndRestoringWritesNothing) {
  platform::RecordingPasteboard pasteboard;
  ClipboardStash stash;
  pasteboard.others_copy(make("old"));
  set_stash(stash, pasteboard);  // a first snapshot, replaced by the next
  pasteboard.others_copy({});
  set_stash(stash, pasteboard);
  EXPECT_EQ(stash.entry.to_json(), (nlohmann::json{{"data", nullptr}, {"releaseMethod", nullptr}, {"type", nullptr}}));

  pasteboard.others_copy(make("written in between"));
  // The count is compared as well as the contents, so that a rewrite of identical contents would
  // also be caught.
  const auto changes = pasteboard.change_count();
  ASSERT_TRUE(use_stash(stash, pasteboard, own_write_));
  EXPECT_EQ(pasteboard.change_count(), changes);
  EXPECT_EQ(pasteboard.contents(), make("written in between"));
  EXPECT_FALSE(own_write_.load()) << "nothing was written: the user's next copy must count";

  own_write_.store(true);  // set by another writer: left alone
  ASSERT_TRUE(use_stash(stash, pasteboard, own_write_));
  EXPECT_TRUE(own_write_.load());
}

TEST_F(Stash, AFailedWriteTakesTheFlagBackAndReportsIt) {
  platform::RecordingPasteboard pasteboard;
  pasteboard.others_copy(make("keep me"));
  ClipboardStash stash;
  set_stash(stash, pasteboard);
  // Set only after the snapshot, so that the restore is the step that fails.
  pasteboard.write_failure = "no display to reach the clipboard";
  auto used = use_stash(stash, pasteboard, own_write_);
  ASSERT_FALSE(used);
  EXPECT_EQ(used.error(), "use_stash write error: no display to reach the clipboard");
  EXPECT_FALSE(own_write_.load());
  // The entry is spent even when the write fails, so a second use_stash has nothing to retry.
  EXPECT_TRUE(stash.entry.empty());
}

TEST_F(Stash, PasteKeystrokeIsControlV) {
  platform::RecordingSyntheticKeys keys;
  keys.held = {0xffe1};  // the user holds Shift_L
  key_event_simulator(keys);
  // The held Shift is released first and pressed again last; otherwise the target would see
  // Control+Shift+V. Control (0xffe3) encloses both V events.
  const std::vector<platform::SyntheticKeyEvent> expected = {{0xffe1, false},         {0xffe3, true},
                                                             {platform::kKeyV, true}, {platform::kKeyV, false},
                                                             {0xffe3, false},         {0xffe1, true}};
  EXPECT_EQ(keys.events(), expected);
  keys.failure = "no X display";
  key_event_simulator(keys);  // reports, returns normally
}

}  // namespace
}  // namespace clipboard

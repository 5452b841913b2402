/*
 * Drives the paste and re-copy commands through the registry with a recording pasteboard,
 * recording keys, a fixed clock and a real temporary clipboard.db. One table of items is run
 * through both commands, and each run is judged by four effects: what was written, whether a
 * keystroke followed, the ignore_next_change flag and the row's uat. A second test covers a
 * malformed item and a missing database.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "clipboard/clipboard_commands.h"
#include "commands/test_request.h"
#include "mdb/clipboard_db.h"
#include "mdb/test_support.h"
#include "platform/fake_key_store.h"
#include "platform/fake_synthetic_keys.h"
#include "platform/image_test_support.h"

namespace clipboard {
namespace {

// Far from the 5 stored in the row, so a touched uat cannot be confused with an untouched one.
constexpr std::int64_t kNow = 1800000000000;

// The bound handlers hold pointers to the other members. The registry is declared last and is
// therefore destroyed first, before anything they point to; the folder is declared first and
// outlasts the database in it.
struct PasteFixture {
  mdb::testing::TempDir dir;
  platform::FakeKeyStore store;
  mdb::testing::Output db_output;
  mdb::ConnectionCell cell;
  platform::RecordingPasteboard pasteboard;
  platform::RecordingSyntheticKeys keys;
  std::ostringstream out, err;
  ClipboardState state;
  commands::CommandRegistry registry;

  PasteFixture() {
    auto db = mdb::init_clipboard_db(dir.path(), store, db_output.context());
    EXPECT_TRUE(db) << db.error();
    EXPECT_TRUE(db->execute("INSERT INTO ClipboardItems (id, content, type, uat) VALUES (1, 'x', 'text', 5)"));
    cell.set(std::make_shared<mdb::SharedConnection>(std::move(db).value()));
    bind_clipboard_commands(registry, {.pasteboard = &pasteboard,
                                       .keys = &keys,
                                       .out = &out,
                                       .err = &err,
                                       .db = &cell,
                                       .now_ms = [] { return kNow; },
                                       .state = &state});
  }
  std::shared_ptr<commands::testing::Answer> call(const char* command, const nlohmann::json& item) {
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(registry.dispatch(commands::testing::make_request(command, {{"item", item}}, answer)));
    EXPECT_TRUE(answer->wait());
    return answer;
  }
  // Gives -1 when the query fails or the row is absent, a value that matches neither 5 nor kNow,
  // so a lost row fails the check.
  std::int64_t uat_of(std::int64_t id) {
    auto connection = cell.get()->lock();
    auto statement = connection->prepare("SELECT uat FROM ClipboardItems WHERE id = " + std::to_string(id));
    return statement && statement->step().value_or(false) ? statement->row().column_int(0) : -1;
  }
};

// The default id is that of the row the fixture inserts; another id stands for an item the history
// does not hold.
ClipboardItem item_of(std::string type, std::optional<std::string> content, std::optional<std::string> path,
                      bool link = false, std::int64_t id = 1) {
  ClipboardItem item;
  item.id = id;
  item.type = std::move(type);
  item.content = std::move(content);
  item.path = std::move(path);
  item.link = link;
  item.uat = 5;
  return item;
}

TEST(PasteAndReCopy, TheWriteTheKeystrokeTheFlagAndTheUat) {
  const std::string picture = platform::test_support::solid_picture(3, 2, 0x336699ff, "png");
  struct Case {
    const char* name;
    ClipboardItem item;
    std::optional<platform::PasteboardContents> written;  // none: the pasteboard is untouched
    // The expected start of the output; empty means that nothing at all may be printed.
    std::string out = {};
    bool write_fails = false;
  };
  auto text = [](std::string t) {
    platform::PasteboardContents c;
    c.text = std::move(t);
    return c;
  };
  platform::PasteboardContents file;
  // The URI form of the path a b"c\.txt under /tmp: space becomes %20, the quote %22 and the
  // backslash %5C, while the slashes stay.
  file.file_uris = {"file:///tmp/a%20b%22c%5C.txt"};
  const Case cases[] = {
      {"text", item_of("text", "héllo", std::nullopt), text("héllo")},
      {"text without content", item_of("text", std::nullopt, std::nullopt), text("")},
      {"a link as text even for png", item_of("png", "https://x.test", "/nowhere.png", true), text("https://x.test")},
      {"a file", item_of("file", std::nullopt, "/tmp/a b\"c\\.txt"), file},
      {"an image from its file", item_of("png", std::nullopt, "PICTURE"), std::nullopt},
      {"an image whose file is gone", item_of("png", std::nullopt, "/nowhere/gone.png"), std::nullopt, "Error: "},
      {"an image without a path", item_of("png", std::nullopt, std::nullopt), std::nullopt},
      {"a file without a path", item_of("file", std::nullopt, std::nullopt), std::nullopt},
      {"another type", item_of("rtf", "{\\rtf1}", std::nullopt), std::nullopt},
      {"a failed write", item_of("text", "x", std::nullopt), std::nullopt, "", true},
      {"an unknown id", item_of("text", "y", std::nullopt, false, 99), text("y")},
  };
  for (const char* command : {"auto_paste_clipboard_item", "re_copy_clipboard_item"}) {
    const bool paste = std::string(command) == "auto_paste_clipboard_item";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.name);
      // A new fixture for each case and command, since the flag, the recorded writes and the uat
      // would otherwise carry over into the next one.
      PasteFixture f;
      ClipboardItem item = c.item;
      // PICTURE is a marker: the real path depends on the fixture's temporary folder, which does
      // not exist yet when the table is built.
      const bool picture_case = item.path == "PICTURE";
      if (picture_case) {
        item.path = (f.dir.path() / "1700000000000.png").string();
        std::ofstream(*item.path, std::ios::binary) << picture;
      }
      if (c.write_fails) f.pasteboard.write_failure = "the clipboard could not be taken over";

      auto answer = f.call(command, item.serialize());
      // Holds for the whole table: a missing image file, an unsupported type or a failed write
      // still answers ok with null.
      EXPECT_TRUE(answer->ok);
      EXPECT_EQ(answer->text, "null");

      const auto writes = f.pasteboard.writes();
      const bool wrote = c.written.has_value() || picture_case;
      ASSERT_EQ(writes.size(), wrote ? 1u : 0u);
      if (c.written) {
        EXPECT_EQ(writes[0], *c.written);
      }
      if (picture_case) {
        ASSERT_TRUE(writes[0].png.has_value());
        // A PNG file starts with one non-text byte followed by the letters PNG, hence offset 1 and
        // length 3.
        EXPECT_EQ(writes[0].png->substr(1, 3), "PNG");
      }
      EXPECT_EQ(f.state.ignore_next_change.load(), wrote) << "set only when something was written";
      // The keystroke needs both the pasting command and a successful write; without the write it
      // would paste whatever the clipboard held before.
      EXPECT_EQ(f.keys.chords().size(), paste && wrote ? 1u : 0u);
      if (c.out.empty()) {
        EXPECT_EQ(f.out.str(), "");
      } else {
        // rfind with position 0 can match only at the start, which makes this a prefix test; the
        // rest of the message is left open.
        EXPECT_EQ(f.out.str().rfind(c.out, 0), 0u) << f.out.str();
      }
      // The uat moves to kNow even when nothing was written. Only the item with id 99 leaves row 1
      // at 5.
      EXPECT_EQ(f.uat_of(1), item.id == 1 ? kNow : 5);
    }
  }
}

TEST(PasteAndReCopy, AMalformedItemIsTheArgumentErrorAndAMissingDatabaseIsReported) {
  PasteFixture f;
  nlohmann::json item = item_of("text", "x", std::nullopt).serialize();
  item.erase("link");
  auto answer = f.call("re_copy_clipboard_item", item);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value(), "invalid args `item` for command `re_copy_clipboard_item`: missing field `link`");
  EXPECT_TRUE(f.pasteboard.writes().empty());

  // Never given a connection, which is the state the message below reports. The function is called
  // directly because the fixture's registry is bound to a cell that has one.
  mdb::ConnectionCell empty;
  std::ostringstream out;
  platform::RecordingPasteboard pasteboard;
  paste_clipboard_item(
      {.pasteboard = &pasteboard, .keys = &f.keys, .out = &out, .db = &empty, .now_ms = {}, .state = &f.state},
      item_of("text", "x", std::nullopt), PasteMode::AutoPaste);
  EXPECT_EQ(out.str(), "AUTOPASTE failed: Database not initialized\n");
}

}  // namespace
}  // namespace clipboard

/*
 * Dispatches the emoji commands through a registry and compares the reply texts, with no display
 * or real clipboard needed. The name tests work on a main database opened in a temporary folder,
 * so row ids and SQLite's own error texts appear in the expected replies. The paste tests put
 * recording hooks into the context and keep the restore in a variable: a test looks at the
 * pasteboard once the command has answered, runs the restore itself, then looks again. Both
 * fixtures give the commands pointers to their own members, so a fixture has to outlive the
 * dispatches and restores made through it.
 */
#include "clipboard/emoji.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "commands/test_request.h"
#include "mdb/main_db.h"
#include "mdb/test_support.h"
#include "platform/fake_synthetic_keys.h"

namespace clipboard {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;

// A dispatch or wait that gives false marks the test as failed but does not stop it, so the pair
// is still returned and the caller's comparison runs too.
std::pair<bool, std::string> call(commands::CommandRegistry& registry, const char* command, const json& payload) {
  auto answer = std::make_shared<commands::testing::Answer>();
  EXPECT_TRUE(registry.dispatch(commands::testing::make_request(command, payload, answer)));
  EXPECT_TRUE(answer->wait());
  return {answer->ok, answer->text};
}

// Members are destroyed from the bottom up: the registry, whose commands point at the cell, the
// stream and the state, goes first, and the folder goes last, after the cell has let go of the
// database inside it.
struct NamesFixture {
  mdb::testing::TempDir dir;
  mdb::testing::Output db_output;
  mdb::ConnectionCell cell;
  std::ostringstream out;
  ClipboardState state;
  commands::CommandRegistry registry;

  NamesFixture() {
    auto db = mdb::init_main_db(dir.path(), db_output.context());
    EXPECT_TRUE(db) << db.error();
    cell.set(std::make_shared<mdb::SharedConnection>(std::move(db).value()));
    EmojiContext context;
    context.db = &cell;
    context.out = &out;
    context.state = &state;
    bind_emoji_commands(registry, std::move(context));
  }
  // Expects an answer of the success kind even for a refused command: the name commands report
  // their failures inside the JSON as "success":false, so tests tell the two apart by the text.
  std::string reply(const char* command, const json& payload = json::object()) {
    auto [ok, text] = call(registry, command, payload);
    EXPECT_TRUE(ok) << text;
    return text;
  }
};

TEST(CustomEmojiNames, SaveLoadAndDeleteByBothNameAndEmoji) {
  NamesFixture f;
  // nlohmann::json keeps object keys sorted, so "data" stands before "success" whatever order they
  // were set in.
  EXPECT_EQ(f.reply("load_custom_emoji_names"), R"({"data":[],"success":true})");

  const json party = {{"name", "party"}, {"unified", "1F389"}};
  EXPECT_EQ(f.reply("save_custom_emoji_name", party), R"({"success":true})");
  EXPECT_EQ(f.reply("save_custom_emoji_name", party), R"({"success":true})");
  EXPECT_EQ(f.reply("save_custom_emoji_name", {{"name", "cake"}, {"unified", "1F382"}}), R"({"success":true})");
  EXPECT_EQ(f.reply("load_custom_emoji_names"),
            R"({"data":[{"id":1,"name":"party","unified":"1F389"},{"id":2,"name":"party","unified":"1F389"},)"
            R"({"id":3,"name":"cake","unified":"1F382"}],"success":true})");

  // A name held only by another emoji, and an emoji without that name.
  EXPECT_EQ(f.reply("delete_custom_emoji_name", {{"nameToDelete", "cake"}, {"unifiedId", "1F389"}}),
            R"({"message":"No custom name found","success":false})");
  EXPECT_EQ(f.reply("delete_custom_emoji_name", {{"nameToDelete", "party"}, {"unifiedId", "1F382"}}),
            R"({"message":"No custom name found","success":false})");
  // Rows 1 and 2 hold the same pair and go in one call, hence 2. The cake row keeps its id 3
  // afterwards.
  EXPECT_EQ(f.reply("delete_custom_emoji_name", {{"nameToDelete", "party"}, {"unifiedId", "1F389"}}),
            R"({"deleted":2,"success":true})");
  EXPECT_EQ(f.reply("load_custom_emoji_names"),
            R"({"data":[{"id":3,"name":"cake","unified":"1F382"}],"success":true})");
  // Refused deletes print nothing; the next but one test shows output for a database error.
  EXPECT_EQ(f.out.str(), "");
}

// Spliced into the SQL, this name would close the string and drop the table. That the delete then
// finds exactly one row shows the name was stored unchanged and the table is still there.
TEST(CustomEmojiNames, NamesAreBoundNotSpliced) {
  NamesFixture f;
  const json odd = {{"name", "it's'); DROP TABLE CustomEmojiNames; --"}, {"unified", "1F600"}};
  EXPECT_EQ(f.reply("save_custom_emoji_name", odd), R"({"success":true})");
  EXPECT_EQ(f.reply("delete_custom_emoji_name", {{"nameToDelete", odd["name"]}, {"unifiedId", "1F600"}}),
            R"({"deleted":1,"success":true})");
}

TEST(CustomEmojiNames, DatabaseFailuresAreErrorReplies) {
  NamesFixture f;
  // The connection's lock is held by a temporary that ends with this statement, so the commands
  // below can take it. From here on SQLite refuses statements on the table when they are prepared.
  ASSERT_TRUE(f.cell.get()->lock()->execute("DROP TABLE CustomEmojiNames"));
  EXPECT_EQ(f.reply("save_custom_emoji_name", {{"name", "party"}, {"unified", "1F389"}}),
            R"({"message":"New emoji name not saved","success":false})");
  // Save answers with a fixed text and prints the cause, while delete and load carry the cause in
  // the reply.
  EXPECT_EQ(f.out.str(), "SAVE_CUSTOM_EMOJI_ERR -- no such table: CustomEmojiNames\n");
  EXPECT_EQ(f.reply("delete_custom_emoji_name", {{"nameToDelete", "party"}, {"unifiedId", "1F389"}}),
            R"({"message":"Error preparing statement: no such table: CustomEmojiNames","success":false})");
  EXPECT_EQ(f.reply("load_custom_emoji_names"), R"({"message":"no such table: CustomEmojiNames","success":false})");
}

// The paste with the in-memory pasteboard: the restore waits in `task`
// until the test runs it.
struct EmojiPasteFixture {
  platform::RecordingPasteboard pasteboard;
  platform::RecordingSyntheticKeys keys;
  ClipboardLock lock;
  std::ostringstream err;
  // Holds the hook calls in order. The emoji write and the keystroke are not hooks, so tests check
  // them on the pasteboard and the keys.
  std::vector<std::string> steps;
  bool panel = true;
  std::optional<std::string> stash_failure;
  std::function<void()> task;
  ClipboardState state;
  commands::CommandRegistry registry;

  EmojiPasteFixture() {
    EmojiContext context;
    context.state = &state;
    context.pasteboard = &pasteboard;
    context.keys = &keys;
    context.lock = &lock;
    context.err = &err;
    context.hide_panel = [this] {
      steps.push_back("hide");
      return panel;
    };
    // Stashes for real even when it is told to report a failure, so the restore still has the old
    // text to write back and "kept" returns in the failing case.
    context.stash = [this](ClipboardStash& stash, platform::Pasteboard& board) {
      steps.push_back("stash");
      set_stash(stash, board);
      return stash_failure;
    };
    context.pause = [this] { steps.push_back("pause"); };
    // On the blocking pool the restore would race with the checks made straight after the paste.
    context.spawn = [this](std::function<void()> restore) {
      steps.push_back("spawn");
      task = std::move(restore);
    };
    bind_emoji_commands(registry, std::move(context));
  }

  void paste(const std::string& emoji) {
    EXPECT_EQ(call(registry, "paste_emoji_text", {{"emoji", emoji}}), std::make_pair(true, std::string("null")));
  }
};

platform::PasteboardContents text_contents(std::string text) {
  platform::PasteboardContents contents;
  contents.text = std::move(text);
  return contents;
}

TEST(PasteEmoji, HidesStashesWritesSendsTheChordAndRestoresAfterThePause) {
  EmojiPasteFixture f;
  f.pasteboard.others_copy(text_contents("the user's text"));
  f.paste("👍🏽");

  // No "pause" yet: it belongs to the restore, which has not run.
  EXPECT_THAT(f.steps, ElementsAre("hide", "stash", "spawn"));
  EXPECT_EQ(f.pasteboard.read_text(), "👍🏽");
  ASSERT_EQ(f.keys.chords().size(), 1u);
  EXPECT_EQ(f.keys.chords()[0], (platform::KeyChord{platform::kKeyV, platform::kKeyControl}));
  // The guard lasts for this statement alone. Kept in a variable, it would block f.task() below,
  // which takes the same lock.
  EXPECT_EQ(f.lock.lock().stash().entry.data, "the user's text");
  EXPECT_FALSE(f.state.ignore_next_change.load());

  ASSERT_TRUE(f.task);
  f.task();
  EXPECT_THAT(f.steps, ElementsAre("hide", "stash", "spawn", "pause"));
  EXPECT_EQ(f.pasteboard.read_text(), "the user's text");
  EXPECT_TRUE(f.lock.lock().stash().entry.empty());
  // The clipboard watcher leaves the restore out of the history.
  EXPECT_TRUE(f.state.ignore_next_change.load());
  EXPECT_THAT(f.err.str(), Not(HasSubstr("error")));
}

TEST(PasteEmoji, FailuresAroundThePasteAreReportedAndThePasteStillHappens) {
  platform::PasteboardContents files;
  files.file_uris = {"file:///home/u/a.txt", "file:///home/u/b%20c.pdf"};
  // One row sets up at most one fault. An empty err_line puts no condition on the output, since
  // the empty string is found in any text.
  struct Case {
    const char* name;
    platform::PasteboardContents before;
    bool panel = true;
    std::optional<std::string> stash_failure = {};
    std::optional<std::string> restore_failure = {};
    platform::PasteboardContents after = {};  // what the pasteboard holds once the task ran
    std::string err_line = {};
  };
  const Case cases[] = {
      {"a file list comes back whole", files, true, {}, {}, files, ""},
      {"no launcher panel",
       text_contents("kept"),
       false,
       {},
       {},
       text_contents("kept"),
       "paste_emoji_text: no launcher panel to hide\n"},
      {"the stash fails",
       text_contents("kept"),
       true,
       "the pasteboard is busy",
       {},
       text_contents("kept"),
       "set_stash error: the pasteboard is busy\n"},
      {"the restore fails",
       text_contents("kept"),
       true,
       {},
       "refused",
       text_contents("😀"),
       "use_stash error: use_stash write error: refused\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmojiPasteFixture f;
    f.panel = c.panel;
    f.stash_failure = c.stash_failure;
    f.pasteboard.others_copy(c.before);
    f.paste("😀");
    EXPECT_EQ(f.pasteboard.read_text(), "😀");
    EXPECT_EQ(f.keys.chords().size(), 1u);
    // Set after the paste, so that it meets the restore's write and not the emoji's; the emoji
    // then stays on the pasteboard.
    f.pasteboard.write_failure = c.restore_failure;
    ASSERT_TRUE(f.task);
    f.task();
    EXPECT_EQ(f.pasteboard.contents().text, c.after.text);
    EXPECT_EQ(f.pasteboard.contents().file_uris, c.after.file_uris);
    EXPECT_THAT(f.err.str(), HasSubstr(c.err_line));
    // A restore that wrote nothing leaves the watcher's next change alone.
    EXPECT_EQ(f.state.ignore_next_change.load(), !c.restore_failure.has_value());
  }
}

}  // namespace
}  // namespace clipboard

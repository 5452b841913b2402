/*
 * Drives the copy and unstash commands through a command registry, with a recording pasteboard, a
 * lock of its own and string streams in place of the desktop's. Each call goes from JSON payload
 * through argument decoding to the bound handler and back to an answer, so the tests see both the
 * reply and what is left on the pasteboard.
 */
#include "clipboard/clipboard_commands.h"

#include <gtest/gtest.h>

#include <sstream>

#include "commands/test_request.h"

namespace clipboard {
namespace {

using commands::testing::Answer;
using commands::testing::make_request;

// The bound handlers keep pointers to these members, so a fixture has to stay where it was built.
// The registry is declared last and is therefore destroyed first, before anything its handlers
// point to.
struct Fixture {
  platform::RecordingPasteboard pasteboard;
  ClipboardLock lock;
  ClipboardState state;
  // No history database: a paste's move to the top says so.
  mdb::ConnectionCell db;
  std::ostringstream out, err;
  commands::CommandRegistry registry;
  Fixture() {
    ClipboardContext context;
    context.pasteboard = &pasteboard;
    context.lock = &lock;
    context.state = &state;
    context.db = &db;
    context.out = &out;
    context.err = &err;
    bind_clipboard_commands(registry, context);
  }

  std::shared_ptr<Answer> call(const char* command, nlohmann::json payload) {
    auto answer = std::make_shared<Answer>();
    EXPECT_TRUE(registry.dispatch(make_request(command, std::move(payload), answer)));
    EXPECT_TRUE(answer->wait());
    return answer;
  }
};

TEST(ClipboardCommands, CopyToClipboardWritesTheTextOrRejectsWithTheErrorText) {
  // Empty text counts as text to copy, not as a missing argument.
  for (const std::string& text : {std::string(), std::string("naïve ✓ 日本語")}) {
    Fixture f;
    auto answer = f.call("copy_to_clipboard", {{"text", text}});
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->text, "null");
    EXPECT_EQ(f.pasteboard.read_text(), text);
  }
  Fixture f;
  f.pasteboard.write_failure = "the clipboard could not be taken over";
  auto failed = f.call("copy_to_clipboard", {{"text", "x"}});
  EXPECT_FALSE(failed->ok);
  EXPECT_EQ(failed->value(), "the clipboard could not be taken over");

  // The missing key is found while the arguments are decoded, so the write failure still set above
  // plays no part in this answer.
  auto missing = f.call("copy_to_clipboard", nlohmann::json::object());
  EXPECT_FALSE(missing->ok);
  EXPECT_EQ(missing->value(),
            "invalid args `text` for command `copy_to_clipboard`: command copy_to_clipboard missing required key text");
}

TEST(ClipboardCommands, UnstashRestoresUnlessInstantSendIsArmed) {
  Fixture f;
  f.pasteboard.others_copy({std::string("the user's"), {}, {}, {}, {}});
  set_stash(f.lock.lock().stash(), f.pasteboard);
  // Different text from the stash, so that the pasteboard shows whether the stash was written
  // back.
  ASSERT_TRUE(f.pasteboard.write_text("selection"));

  f.state.instant_send_armed.store(true);
  auto armed = f.call("unstash_clipboard_airlock", nlohmann::json::object());
  f.state.instant_send_armed.store(false);
  EXPECT_EQ(armed->text, "null");
  EXPECT_EQ(f.err.str(), "UNSTASH_CB_AIRLOCK_ERR_A: Cannot unstash clipboard lock while Instant Send is active\n");
  EXPECT_EQ(f.pasteboard.read_text(), "selection");
  EXPECT_EQ(f.lock.lock().stash().entry.type, "text") << "the stash is kept for later";

  auto restored = f.call("unstash_clipboard_airlock", nlohmann::json::object());
  EXPECT_EQ(restored->text, "null");
  EXPECT_EQ(f.out.str(), "Unstashed data\n");
  EXPECT_EQ(f.pasteboard.read_text(), "the user's");

  // Drops the first refusal's message, so that the last check sees just the write error.
  f.err.str("");
  f.pasteboard.others_copy({std::string("again"), {}, {}, {}, {}});
  set_stash(f.lock.lock().stash(), f.pasteboard);
  f.pasteboard.write_failure = "the clipboard could not be taken over";
  auto failed = f.call("unstash_clipboard_airlock", nlohmann::json::object());
  EXPECT_EQ(failed->text, "null");
  EXPECT_EQ(f.err.str(), "UNSTASH_CB_AIRLOCK_ERR_B: use_stash write error: the clipboard could not be taken over\n");
}

}  // namespace
}  // namespace clipboard

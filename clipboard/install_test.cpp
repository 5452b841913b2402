/*
 * Installs the clipboard into a set of test services and sends requests through the registry, as a
 * check that the commands are bound and answer. The first test compares exact answers for payloads
 * chosen to stay away from the real clipboard and keyboard. The second covers the history commands
 * and asks only that each is bound and finishes, whatever it answers.
 */
#include <gtest/gtest.h>

#include "clipboard/clipboard.h"
#include "commands/test_request.h"
#include "commands/test_services.h"

namespace clipboard {
namespace {

TEST(ClipboardInstall, BindsTheClipboardAndEmojiCommands) {
  commands::testing::TestServices installed;
  install_clipboard(installed.services);

  // Answers that reach neither the desktop's clipboard nor the keyboard.
  struct Case {
    const char* command;
    nlohmann::json payload;
    bool ok;
    std::string text;
  };
  // The expected text is the answer as serialised JSON, so an error that is a plain string keeps
  // its surrounding quotes and an empty result reads null. A missing database is an ok answer
  // whose body says success false, unlike a bad argument, where ok itself is false.
  const Case cases[] = {
      {"copy_to_clipboard", nlohmann::json::object(), false,
       R"("invalid args `text` for command `copy_to_clipboard`: command copy_to_clipboard missing required key text")"},
      {"auto_paste_clipboard_item",
       {{"item", 1}},
       false,
       R"("invalid args `item` for command `auto_paste_clipboard_item`: invalid type: integer `1`, expected struct ClipboardItem")"},
      {"re_copy_clipboard_item", nlohmann::json::object(), false,
       R"("invalid args `item` for command `re_copy_clipboard_item`: command re_copy_clipboard_item missing required key item")"},
      {"unstash_clipboard_airlock", nlohmann::json::object(), true, "null"},  // armed: restores nothing
      // No vantrel.db in this process.
      {"load_custom_emoji_names", nlohmann::json::object(), true,
       R"({"message":"Vantrel database not initialized","success":false})"},
      {"save_custom_emoji_name",
       {{"name", "party"}, {"unified", "1F389"}},
       true,
       R"({"message":"Vantrel database not initialized","success":false})"},
      {"delete_custom_emoji_name",
       {{"nameToDelete", "party"}, {"unifiedId", "1F389"}},
       true,
       R"({"message":"Vantrel database not initialized","success":false})"},
      {"paste_emoji_text", nlohmann::json::object(), false,
       R"("invalid args `emoji` for command `paste_emoji_text`: command paste_emoji_text missing required key emoji")"},
  };
  // Has to be set before the loop, because the expected answer of unstash_clipboard_airlock rests
  // on it.
  clipboard_state(installed.services).instant_send_armed.store(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // A fresh answer for each case, shared with the request; its fields are read only after wait()
    // has returned true.
    auto answer = std::make_shared<commands::testing::Answer>();
    ASSERT_TRUE(installed.registry.dispatch(commands::testing::make_request(c.command, c.payload, answer)));
    ASSERT_TRUE(answer->wait());
    EXPECT_EQ(answer->ok, c.ok);
    EXPECT_EQ(answer->text, c.text);
  }
}

TEST(ClipboardInstall, BindsTheHistoryCommands) {
  commands::testing::TestServices installed;
  install_clipboard(installed.services);
  for (const char* command :
       {"get_clipboard_history_last_updated_time", "load_clipboard_history", "load_clipboard_history_page",
        "search_clipboard_history", "clear_clipboard_history", "edit_clipboard_item_text", "rename_clipboard_item",
        "delete_clipboard_item", "filter_clipboard_history_by_type", "filter_clipboard_history_by_application",
        "filter_clipboard_history_by_domain", "load_clipboard_history_source_list"}) {
    SCOPED_TRACE(command);
    ASSERT_TRUE(installed.registry.bound(command));
    auto answer = std::make_shared<commands::testing::Answer>();
    // An empty payload is enough here: commands that need arguments may answer with an error, and
    // that still counts as an answer.
    ASSERT_TRUE(
        installed.registry.dispatch(commands::testing::make_request(command, nlohmann::json::object(), answer)));
    ASSERT_TRUE(answer->wait());
  }
}

}  // namespace
}  // namespace clipboard

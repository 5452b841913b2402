/*
 * Checks the bindings from the page's side: commands are dispatched by name with JSON arguments
 * and the answer's flag and text are compared. One test takes a custom command from creation to
 * deletion over the fixture's context, one runs the program's own installation against a temporary
 * application-data folder, and one reads commands through the item index's source. The flag tells
 * whether the call was resolved or rejected, which is separate from the `success` field inside a
 * reply.
 */
#include <gtest/gtest.h>

#include <memory>

#include "commands/commands.h"
#include "commands/test_request.h"
#include "custom_commands/custom_commands.h"
#include "commands/test_services.h"
#include "custom_commands/custom_commands_test_support.h"
#include "custom_commands/filetools.h"
#include "platform/paths.h"
#include "platform/temp_tree_test_support.h"

namespace custom_commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class CustomCommandBindingsTest : public test_support::CommandsTest {
 protected:
  // The answer of a command: ok flag and text.
  std::pair<bool, std::string> call(const std::string& name, json args) {
    // Standard output is captured until the answer has arrived and is then thrown away, which
    // keeps anything printed meanwhile out of the test's own output.
    auto answer = std::make_shared<commands::testing::Answer>();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(registry_.dispatch(commands::testing::make_request(name, std::move(args), answer)));
    EXPECT_TRUE(answer->wait());
    ::testing::internal::GetCapturedStdout();
    return {answer->ok, answer->text};
  }

  commands::CommandRegistry registry_;
};

TEST_F(CustomCommandBindingsTest, EveryCommandAnswersThroughTheDispatcher) {
  const std::string names[] = {"all_custom_commands", "get_custom_command_by_id", "create_custom_command",
                               "update_custom_command", "delete_custom_command"};
  // Checking that the names start unbound shows that the binder below is what binds them.
  for (const auto& name : names) EXPECT_FALSE(registry_.bound(name)) << name;
  bind_custom_command_commands(registry_, context_);
  for (const auto& name : names) EXPECT_TRUE(registry_.bound(name)) << name;

  // Nothing has made the commands folder yet, and the listing still succeeds with a count of 0.
  EXPECT_EQ(call("all_custom_commands", json::object()),
            std::make_pair(true, std::string(R"({"commands":[],"count":0,"success":true})")));
  EXPECT_EQ(
      call("create_custom_command", json::object()),
      std::make_pair(false, std::string("\"invalid args `customCommandForm` for command `create_custom_command`: "
                                        "command create_custom_command missing required key customCommandForm\"")));
  // Getting cmd-1 here shows that the rejected call above used up no identifier.
  EXPECT_EQ(call("create_custom_command",
                 {{"customCommandForm", {{"name", "Hi"}, {"execution", {{"mode", "shell"}, {"program", "sh"}}}}}}),
            std::make_pair(true, std::string(R"({"id":"cmd-1","message":"Command created","success":true})")));
  // The form has no execution and the update is still accepted. The note about the index does not
  // turn the reply into a failure.
  EXPECT_EQ(call("update_custom_command", {{"customCommandForm", {{"id", "cmd-1"}, {"name", "Hello"}}}}),
            std::make_pair(true, std::string(R"x({"message":"Command updated (index not updated)","success":true})x")));
  auto got = call("get_custom_command_by_id", {{"id", "cmd-1"}});
  EXPECT_TRUE(got.first);
  EXPECT_EQ(json::parse(got.second)["command"]["name"], "Hello");
  auto listed = call("all_custom_commands", json::object());
  EXPECT_EQ(json::parse(listed.second)["count"], 1);
  // created_at comes first because keys are in byte order and the earlier ones are absent; its
  // value is the fixture's fixed clock.
  EXPECT_TRUE(listed.second.starts_with(R"({"commands":[{"created_at":"2025-03-07T09:05:00Z","description":)"))
      << listed.second;
  // A number where a string id is expected is rejected as a bad argument, so cmd-1 is still there
  // for the next call to delete.
  EXPECT_EQ(call("delete_custom_command", {{"id", 4}}).first, false);
  EXPECT_EQ(call("delete_custom_command", {{"id", "cmd-1"}}),
            std::make_pair(true, std::string(R"({"message":"Command deleted","success":true})")));
  // The flag is true although the command is gone: a missing record is a resolved reply with
  // success false.
  EXPECT_EQ(call("get_custom_command_by_id", {{"id", "cmd-1"}}),
            std::make_pair(true, std::string(R"({"message":"Command not found","success":false})")));
}

TEST(CustomCommandsInstall, BindsTheSearchModActionAndFiletoolsCommands) {
  platform::testing_support::TempTree app_data;
  // Set before installing, so that the commands work in the temporary folder and not in the user's
  // real one.
  platform::paths().set_override(platform::Folder::AppData, app_data.root());
  commands::testing::TestServices installed;
  install_custom_commands(installed.services);
  auto call = [&installed](const std::string& name) {
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(installed.registry.dispatch(commands::testing::make_request(name, json::object(), answer)));
    EXPECT_TRUE(answer->wait());
    return answer->text;
  };
  // Those without arguments answer; the others stop at their first argument.
  EXPECT_EQ(call("get_all_search_mods"), "[]");
  EXPECT_EQ(call("read_filetools"), "{}");
  EXPECT_EQ(json::parse(call("load_custom_instant_send_actions"))["actions"], json::array());
  // With an empty argument object these calls are refused while the arguments are read, so none of
  // them changes a file.
  for (const char* name : {"create_search_mod", "update_search_mod", "delete_search_mod", "reorder_search_mods",
                           "create_custom_instant_send_action", "get_custom_instant_send_actions_for_type",
                           "delete_custom_instant_send_action", "write_filetools"}) {
    EXPECT_TRUE(call(name).starts_with("\"invalid args `")) << name;
  }
  // The override sits in shared state; left in place, it would point later tests in the same
  // process at this test's folder.
  platform::paths().set_override(platform::Folder::AppData, std::nullopt);
}

TEST_F(CustomCommandBindingsTest, TheItemIndexReadsTheCommandsThroughItsSource) {
  // Leaves out the description and several execution fields, so the record has to be readable
  // without them.
  write_command("c1", R"({"id": "c1", "name": "One", "icon": "i.png",
                          "execution": {"mode": "shell", "program": "sh", "shell": "ls"}})");
  const auto source = item_command_source(context_);
  const auto listed = source.all_custom_commands();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "c1");
  EXPECT_EQ(listed[0].icon, "i.png");
  auto execution = source.serialize_command_execution(listed[0]);
  ASSERT_TRUE(execution);
  // The three fields absent from the file, script_path, template and working_directory, come back
  // as explicit nulls, so the serialized form keeps the same keys.
  EXPECT_EQ(*execution, json({{"mode", "shell"},
                              {"program", "sh"},
                              {"script_path", nullptr},
                              {"shell", "ls"},
                              {"template", nullptr},
                              {"working_directory", nullptr}}));
}

}  // namespace
}  // namespace custom_commands

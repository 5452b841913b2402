/*
 * Checks the listing, the single look-up and the list reply against command folders written for
 * each test. The cases build up within a test: later expectations include the folders written
 * earlier, so their order matters. Printed lines are captured and compared too, since they alone
 * tell a silently skipped entry from a reported one.
 */
#include "custom_commands/command_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "custom_commands/custom_commands_test_support.h"

namespace custom_commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class CommandListingTest : public test_support::CommandsTest {
 protected:
  // Runs the listing with standard output captured and gives each command as its id, followed by a
  // space and the icon path when there is one. The ids are sorted because a directory is listed in
  // no fixed order.
  std::vector<std::string> listed_ids(std::string* out = nullptr) {
    ::testing::internal::CaptureStdout();
    auto commands = all_custom_commands_impl(context_);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    if (out) *out = printed;
    std::vector<std::string> ids;
    for (const auto& c : commands) ids.push_back(c.id + (c.full_icon_path ? " " + *c.full_icon_path : ""));
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

// One member without the enclosing braces, so a test can append it after a comma and close the
// object itself.
const std::string kExec = R"("execution": {"mode": "shell", "program": "sh"})";

TEST_F(CommandListingTest, ListsEveryCommandThatReads) {
  std::string printed;
  EXPECT_EQ(listed_ids(&printed), std::vector<std::string>{});
  EXPECT_EQ(printed, "");

  // Neither a folder without command.json nor a plain file may appear in the list or cause a
  // printed line.
  fs::create_directories(dir_ / "empty");
  std::ofstream(dir_ / "plain-file") << "{}";
  write_command("good", R"({"id": "good", "name": "Good", "icon": "icon.png", )" + kExec + "}");
  std::ofstream(dir_ / "good" / "icon.png") << "png";
  EXPECT_EQ(listed_ids(&printed), std::vector<std::string>{"good " + (dir_ / "good" / "icon.png").string()});
  EXPECT_EQ(printed, "");

  write_command("noname", R"({"id": "noname", )" + kExec + "}");
  write_command("missing-icon", R"({"id": "m", "name": "M", "icon": "gone.png", )" + kExec + "}");
  write_command("empty-icon", R"({"id": "e", "name": "E", "icon": "", )" + kExec + "}");
  // The icon is the full path of another command's file, which the listing must take as it stands.
  write_command("absolute-icon",
                R"({"id": "a", "name": "A", "icon": ")" + (dir_ / "good" / "icon.png").string() + "\", " + kExec + "}");
  // The ids come from the records, not the folder names: "missing-icon" is listed as "m". It and
  // "e" carry no path, as one icon file does not exist and the other name is empty.
  EXPECT_EQ(listed_ids(&printed), (std::vector<std::string>{"a " + (dir_ / "good" / "icon.png").string(), "e",
                                                            "good " + (dir_ / "good" / "icon.png").string(), "m"}));
  // The message names the folder. Column 65 is the closing brace of the 65-character text, where
  // the parser finds that no name was given.
  EXPECT_EQ(printed,
            "CCOMMAND_LOAD_ERR_5: Failed to parse noname/command.json: missing field `name` at line 1 column 65\n");

  // The folders are still on disk, so the empty list comes from the application check alone.
  have_app_ = false;
  EXPECT_EQ(listed_ids(&printed), std::vector<std::string>{});
  EXPECT_EQ(printed, "CCOMMAND_LOAD_ERR_1: App handle not available\n");
}

TEST_F(CommandListingTest, GetsOneCommandAsStored) {
  write_command("c1", R"({"id": "c1", "name": "One", "icon": "icon.png", "extra": {"z": [1]}, "version": 1})");
  write_command("c2", R"({"id": "c2", "name": "Two", "icon": ""})");
  write_command("c3", R"(["a", 1)");
  fs::create_directories(dir_ / "c4");
  struct Case {
    std::string id;
    json reply;
  };
  const json not_found = {{"message", "Command not found"}, {"success", false}};
  // " c1 " shows the trimming, and also that an unknown member is kept and an icon path is given
  // though icon.png was never written. "c3" holds an unclosed array, "c4" is a folder without
  // command.json, and "c5" does not exist. The two ids with ".." are turned down before any file
  // is looked up.
  const Case cases[] = {
      {" c1 ",
       {{"command", {{"extra", {{"z", {1}}}}, {"icon", "icon.png"}, {"id", "c1"}, {"name", "One"}, {"version", 1}}},
        {"full_icon_path", (dir_ / "c1" / "icon.png").string()},
        {"success", true}}},
      {"c2",
       {{"command", {{"icon", ""}, {"id", "c2"}, {"name", "Two"}}}, {"full_icon_path", nullptr}, {"success", true}}},
      {"c3", {{"message", "Failed to parse command"}, {"success", false}}},
      {"c4", not_found},
      {"c5", not_found},
      {"../commands/c1", not_found},
      {"..", not_found},
      {"  ", {{"message", "Command ID is required"}, {"success", false}}},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(get_custom_command_by_id_impl(c.id, context_), c.reply) << c.id;
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Just the parse failure of "c3" may write to standard error; the other refusals are told by
    // the reply alone.
    EXPECT_EQ(err.empty(), c.id != "c3") << err;
  }
  have_app_ = false;
  EXPECT_EQ(get_custom_command_by_id_impl("c1", context_),
            json({{"message", "App handle not available"}, {"success", false}}));
}

TEST_F(CommandListingTest, TheListReplyHoldsEveryMember) {
  EXPECT_EQ(all_custom_commands_reply(context_).dump(), R"({"commands":[],"count":0,"success":true})");
  write_command("c1", R"({"id": "c1", "name": "One", "description": "d", "keyboard_shortcut": {"accel": "Alt+O"},
                          "created_at": "2025-03-07T09:05:00Z", )" +
                          kExec + "}");
  // Compared as text, so the key order and the null members count as well. The file gives neither
  // "version" nor the shortcut's "ambi", "global" and "style", so 1, true, true and "combo" are
  // filled in by parsing or serializing.
  EXPECT_EQ(all_custom_commands_reply(context_).dump(),
            R"({"commands":[{"created_at":"2025-03-07T09:05:00Z","description":"d","execution":{"mode":"shell",)"
            R"("program":"sh","script_path":null,"shell":null,"template":null,"working_directory":null},)"
            R"("full_icon_path":null,"icon":null,"id":"c1","keyboard_shortcut":{"accel":"Alt+O","ambi":true,)"
            R"("displayName":null,"global":true,"id":null,"name":null,"style":"combo"},"name":"One",)"
            R"("updated_at":null,"version":1}],"count":1,"success":true})");
}

}  // namespace
}  // namespace custom_commands

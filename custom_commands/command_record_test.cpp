/*
 * Checks the record's reader and writers against literal JSON, and the time stamps against fixed
 * instants. Most cases parse a text and serialize the result again, so one expected string covers
 * the values read, the defaults filled in and the nulls written. Cases that must fail compare the
 * reader's message instead.
 */
#include "custom_commands/command_record.h"

#include <gtest/gtest.h>

#include <string>

namespace custom_commands {
namespace {

using nlohmann::json;

// What a record reads as, compactly: its members as the list reply writes
// them, or the reader's error without its position.
std::string read_as(const std::string& text) {
  // The position is cut off so that the cases need not count columns. When the message has no " at
  // line", find returns npos and substr keeps the whole text.
  auto command = parse_custom_command(text);
  if (!command) return "error: " + command.error().substr(0, command.error().find(" at line"));
  return serialize_custom_command(*command).dump();
}

TEST(CommandRecordTest, ReadsTheStoredRecordStrictly) {
  // A member without its surrounding braces, to be spliced into the object texts below.
  const std::string exec = R"("execution": {"mode": "shell", "program": "sh"})";
  const std::string minimal_out =
      R"({"created_at":null,"description":null,"execution":{"mode":"shell","program":"sh","script_path":null,)"
      R"("shell":null,"template":null,"working_directory":null},"full_icon_path":null,"icon":null,"id":"a",)"
      R"("keyboard_shortcut":null,"name":"N","updated_at":null,"version":1})";
  struct Case {
    std::string text;
    std::string expected;
  };
  // The first three texts differ in nulls, unknown members and trailing white space, yet read the
  // same. For the largest u32 the expected text drops the final "1}" of minimal_out and appends
  // "4294967295}"; one more is refused. In the positional cases six of nine elements are enough,
  // because execution, the sixth, is the last required member. The final case nests 130 arrays
  // inside a skipped member, which shows that the depth limit of 128 also holds for values nobody
  // keeps.
  const Case cases[] = {
      {R"({"id": "a", "name": "N", )" + exec + "}", minimal_out},
      {R"({"id": "a", "name": "N", "icon": null, "keyboard_shortcut": null, )" + exec + "}", minimal_out},
      {R"({"id": "a", "name": "N", "full_icon_path": "/x", "other": [1, {"d": 2}], )" + exec + "}\n  \n", minimal_out},
      {R"({"id": "a", "name": "N", "version": 4294967295, )" + exec + "}",
       minimal_out.substr(0, minimal_out.size() - 2) + "4294967295}"},
      {R"({"id": "a", "name": "N", "version": null, )" + exec + "}", "error: invalid type: null, expected u32"},
      {R"({"id": "a", "name": "N", "version": -1, )" + exec + "}", "error: invalid value: integer `-1`, expected u32"},
      {R"({"id": "a", "name": "N", "version": 4294967296, )" + exec + "}",
       "error: invalid value: integer `4294967296`, expected u32"},
      {R"({"id": "a", "name": "N", "version": 1.5, )" + exec + "}",
       "error: invalid type: floating point `1.5`, expected u32"},
      {R"({"id": "a", "name": "N", "name": "M", )" + exec + "}", "error: duplicate field `name`"},
      {R"({"id": "a", )" + exec + "}", "error: missing field `name`"},
      {R"({"name": "N"})", "error: missing field `id`"},
      {R"({"id": "a", "name": "N", "execution": {"program": "sh"}})", "error: missing field `mode`"},
      {R"({"id": "a", "name": "N", "execution": {"mode": "x"}})", "error: missing field `program`"},
      {R"({"id": "a", "name": "N", "execution": "sh"})",
       "error: invalid type: string \"sh\", expected struct CommandExecution"},
      {R"({"id": "a", "name": "N", "keyboard_shortcut": {"ambi": "yes"}, )" + exec + "}",
       "error: invalid type: string \"yes\", expected a boolean"},
      {R"({"id": "a", "name": "N", )" + exec + "} {}", "error: trailing characters"},
      {"", "error: EOF while parsing a value"},
      {"[1]", "error: invalid type: integer `1`, expected a string"},
      {R"(["a"])", "error: invalid length 1, expected struct CustomCommand with 9 elements"},
      {R"(["a", 2, "N", null, "i.png", ["script", "py"]])",
       R"({"created_at":null,"description":null,"execution":{"mode":"script","program":"py","script_path":null,)"
       R"("shell":null,"template":null,"working_directory":null},"full_icon_path":null,"icon":"i.png","id":"a",)"
       R"("keyboard_shortcut":null,"name":"N","updated_at":null,"version":2})"},
      {R"(["a", 2, "N", null, null, ["script"]])",
       "error: invalid length 1, expected struct CommandExecution with 6 elements"},
      {R"(7)", "error: invalid type: integer `7`, expected struct CustomCommand"},
      {R"({"skipped": )" + std::string(130, '[') + std::string(130, ']') + "}", "error: recursion limit exceeded"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_as(c.text), c.expected) << c.text;
}

TEST(CommandRecordTest, ReadsTheShortcutBindingWithItsDefaults) {
  // The object is left open after the last key: each case appends a binding and the closing brace.
  const std::string head =
      R"({"id": "a", "name": "N", "execution": {"mode": "m", "program": "p"}, "keyboard_shortcut": )";
  auto empty = parse_custom_command(head + "{}}");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(serialize_keybinding(*empty->keyboard_shortcut),
            json::parse(
                R"({"accel":"","ambi":true,"displayName":null,"global":true,"id":null,"name":null,"style":"combo"})"));
  EXPECT_EQ(empty->execution.mode, "m");
  // category and commandId are no members of Keybinding and must be skipped without disturbing the
  // id that follows them.
  auto extra = parse_custom_command(head + R"({"accel": "Cmd+K", "category": "x", "commandId": 4, "id": 7}})");
  ASSERT_TRUE(extra) << extra.error();
  EXPECT_EQ(extra->keyboard_shortcut->accel, "Cmd+K");
  EXPECT_EQ(extra->keyboard_shortcut->id, 7u);
  // Two elements fill accel and ambi, the first two in field order; style and the others keep
  // their defaults.
  auto positional = parse_custom_command(head + R"(["Cmd+J", false]})");
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_FALSE(positional->keyboard_shortcut->ambi);
  EXPECT_EQ(positional->keyboard_shortcut->style, "combo");
}

TEST(CommandRecordTest, SerializesTheExecutionWithAllSixMembers) {
  // Only mode and program are given; the remaining members of the aggregate start empty and must
  // still appear as null.
  EXPECT_EQ(serialize_command_execution({"shell", "sh"}).dump(),
            R"({"mode":"shell","program":"sh","script_path":null,"shell":null,"template":null,)"
            R"("working_directory":null})");
}

TEST(CommandRecordTest, TimeStampsAreTwentyCharactersOfUtc) {
  using std::chrono::seconds;
  using std::chrono::system_clock;
  EXPECT_EQ(time_stamp(system_clock::time_point(seconds(1741338300))), "2025-03-07T09:05:00Z");
  // A fraction is cut and not rounded: 999 ms later is still the same second.
  EXPECT_EQ(time_stamp(system_clock::time_point(seconds(1741338300) + std::chrono::milliseconds(999))),
            "2025-03-07T09:05:00Z");
  EXPECT_EQ(time_stamp(system_clock::time_point(seconds(0))), "1970-01-01T00:00:00Z");
  // Times before the epoch are clamped, so no year before 1970 appears.
  EXPECT_EQ(time_stamp(system_clock::time_point(seconds(-5))), "1970-01-01T00:00:00Z");
  // 2000 is a leap year although it is divisible by 100, because it is also divisible by 400.
  EXPECT_EQ(time_stamp(system_clock::time_point(seconds(951782400))), "2000-02-29T00:00:00Z");
}

}  // namespace
}  // namespace custom_commands

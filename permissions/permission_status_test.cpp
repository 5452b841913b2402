/*
 * Checks the parser, the serializer and the query, the last against a fake accessprobe with chosen
 * output. The parser and query tests go through tables of cases; the query's also compare the
 * arguments the program received and what was printed on standard output. The start's report is
 * kept for the whole process, so its test depends on being the first to ask for it.
 */
#include "permissions/permission_status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "permissions/permission_status_test_support.h"

namespace permissions {
namespace {

constexpr std::string_view kReadLine = "ERR could not parse core permissions -- ";
constexpr std::string_view kStartLine = "ERR failed to get macOS permission status -- ";

// Nine values in member order; a member added at the end of the record would stay false here until
// its value is added.
CorePermissions all_true() { return {true, true, true, true, true, true, true, true, true}; }

TEST(PermissionStatus, ReadsTheReport) {
  // screen_recording stands after notes here, unlike in the record, so keys must be matched by
  // name and not by place.
  const std::string nine =
      R"({"accessibility":true,"input_monitoring":false,"full_disk_access":true,"reminders":false,)"
      R"("contacts":true,"camera":false,"notes":true,"screen_recording":false,"system_events":true})";
  CorePermissions mixed;
  mixed.accessibility = mixed.full_disk_access = mixed.contacts = mixed.notes = mixed.system_events = true;
  CorePermissions only_disk;
  only_disk.full_disk_access = true;

  struct Case {
    std::string output;
    std::optional<CorePermissions> read;  // none: a read error
  };
  // A report is taken whole or not at all. White space after the object is fine but other text is
  // an error, and a known key must hold true or false: null, 1 and "true" all fail.
  const Case cases[] = {
      {nine, mixed},
      {"\n  " + nine + "\n\n", mixed},              // white space around
      {"{}", CorePermissions{}},                    // every key absent
      {R"({"full_disk_access":true})", only_disk},  // omitted features
      {R"({"accessibility":true,"input_monitoring":true,"full_disk_access":true,"reminders":true,)"
       R"("contacts":true,"camera":true,"notes":true,"screen_recording":true,"system_events":true,"automation":true})",
       all_true()},                                         // a tenth key is ignored
      {R"({"other":{"deep":[null]}})", CorePermissions{}},  // of any value
      {R"({"camera":null})", std::nullopt},
      {R"({"camera":1})", std::nullopt},
      {R"({"camera":"true"})", std::nullopt},
      {R"({"notes":true,"notes":true})", std::nullopt},  // repeated key
      {"{}\nsecond line", std::nullopt},
      {"", std::nullopt},
      {R"({"accessibility":tr)", std::nullopt},  // cut off
      {"[true,true]", std::nullopt},             // not an object
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    auto read = parse_core_permissions(c.output);
    if (c.read) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, *c.read);
    } else {
      EXPECT_FALSE(read);
    }
  }
  // The column is that of the value's last letter: the opening brace is 1, "camera" with its
  // quotes takes 2 to 9, the colon 10 and null 11 to 14.
  EXPECT_EQ(parse_core_permissions(R"({"camera":null})").error(),
            "invalid type: null, expected a boolean at line 1 column 14");
}

TEST(PermissionStatus, ReplyHasNineMembersInRecordOrder) {
  EXPECT_EQ(serialize_permission_status({}),
            R"({"accessibility":false,"input_monitoring":false,"full_disk_access":false,"reminders":false,)"
            R"("contacts":false,"screen_recording":false,"camera":false,"notes":false,"system_events":false})");
  CorePermissions some;
  // The first, sixth and ninth members; the sixth tells screen_recording's place from that of
  // camera, the seventh.
  some.accessibility = some.screen_recording = some.system_events = true;
  EXPECT_EQ(serialize_permission_status(some),
            R"({"accessibility":true,"input_monitoring":false,"full_disk_access":false,"reminders":false,)"
            R"("contacts":false,"screen_recording":true,"camera":false,"notes":false,"system_events":true})");
}

TEST(PermissionStatus, QueryRunsTheProgramAndReadsItsOutput) {
  testing::FakeAccessProbe probe;
  CorePermissions without_scripts = all_true();
  without_scripts.notes = without_scripts.system_events = false;
  const std::string seven = R"({"accessibility":true,"input_monitoring":true,"full_disk_access":true,"reminders":true,)"
                            R"("contacts":true,"camera":true,"screen_recording":true})";

  struct Case {
    std::vector<std::uint8_t> omit;
    std::string output;
    std::string args;  // what the program received, one a line
    CorePermissions expected;
    std::string_view line;  // the start of what is printed ("" nothing)
  };
  // Codes are passed on in the order given, with no check that a feature has them, as 0 and 255
  // show. A null camera also loses the accessibility value beside it: one bad member makes the
  // whole result false.
  const Case cases[] = {
      {{8, 10}, seven + "\n", "--omit\n8\n--omit\n10\n", without_scripts, ""},
      {{}, "{}", "", CorePermissions{}, ""},
      {{0, 255, 3}, "{}", "--omit\n0\n--omit\n255\n--omit\n3\n", CorePermissions{}, ""},
      {{}, R"({"camera":null,"accessibility":true})", "", CorePermissions{}, kReadLine},
      {{}, seven + "\nDone.\n", "", CorePermissions{}, kReadLine},
      {{}, "", "", CorePermissions{}, kReadLine},
      // Bytes that are not UTF-8 are replaced before reading, so inside a
      // string they do no harm.
      {{},
       "{\"x\":\"\xff\",\"reminders\":true}",
       "",
       [] {
         CorePermissions p;
         p.reminders = true;
         return p;
       }(),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    probe.install(c.output);
    ::testing::internal::CaptureStdout();
    const CorePermissions got = query_permission_status(c.omit);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(probe.args(), c.args);
    if (c.line.empty()) {
      EXPECT_EQ(printed, "");
    } else {
      EXPECT_EQ(printed.substr(0, c.line.size()), c.line);
      // The first line end being the last character means that exactly one line was printed, error
      // text included.
      EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;  // one line
    }
  }
}

// The start's readers share one run: a report that changes afterwards is
// seen only by a query of its own.
TEST(PermissionStatus, TheStartsReportRunsTheProgramOnce) {
  testing::FakeAccessProbe probe;
  // The program must be in place before the first call of either start function in this process,
  // as that call fixes the report for good.
  probe.install(R"({"full_disk_access":true,"reminders":true})");
  begin_start_permission_status();
  // This waits for the run to end, so the arguments can be read next and the fake outlives the
  // run.
  EXPECT_TRUE(start_permission_status().full_disk_access);
  EXPECT_EQ(probe.args(), "--omit\n8\n--omit\n10\n");
  probe.forget_run();
  probe.install("{}");
  // reminders is still true from the first report, though the program would now print {}; nullopt
  // below shows that it was not run again.
  for (int reader = 0; reader < 3; ++reader) EXPECT_TRUE(start_permission_status().reminders);
  EXPECT_EQ(probe.args(), std::nullopt);
  EXPECT_FALSE(query_permission_status(kOmitScriptProbes).reminders);
}

TEST(PermissionStatus, MissingProgramReadsAllFalse) {
  testing::FakeAccessProbe probe;  // the folder holds no program
  ::testing::internal::CaptureStdout();
  // The path resolves although nothing is there, so this takes the branch of the failed run and
  // not the fatal one for an unresolved path.
  const CorePermissions got = query_permission_status(kOmitScriptProbes);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(got, CorePermissions{});
  EXPECT_EQ(printed.substr(0, kStartLine.size()), kStartLine);
  EXPECT_NE(printed.find("No such file or directory"), std::string::npos) << printed;
}

}  // namespace
}  // namespace permissions

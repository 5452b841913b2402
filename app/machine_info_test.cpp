/*
 * Tests the output splitter and the os-release parser on fixed texts, and the full command on the
 * real machine. Failures are fed in as ready-made run results, so no broken shell is needed. The
 * real run can't know exact values, so it checks their kinds and compares the version with the one
 * read directly from the files.
 */
#include "app/machine_info.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/program_stop.h"

namespace app {
namespace {

using nlohmann::json;

TEST(MachineInfo, FromOutput) {
  struct Case {
    const char* output;
    json expected;  // model_name, os_version, processor, memory
  } cases[] = {
      {"Standard PC\n12\nAMD EPYC 7B13\n23\n", {"Standard PC", "12", "AMD EPYC 7B13", "23"}},
      {"Box\r\n12\r\nCPU\r\n8\r\n", {"Box", "12", "CPU", "8"}},
      {"\n12\n\n8\n", {nullptr, "12", nullptr, "8"}},
      {"Box\n12", {"Box", "12", nullptr, nullptr}},
      {"", {nullptr, nullptr, nullptr, nullptr}},
  };
  // The cases cover carriage returns, blank lines that must hold their place, a last line without
  // a break, and no output at all.
  for (const auto& c : cases) {
    const json info = machine_info_from_output(c.output);
    const json expected = {{"os_name", nullptr},
                           {"model_name", c.expected[0]},
                           {"os_version", c.expected[1]},
                           {"processor", c.expected[2]},
                           {"memory", c.expected[3]}};
    EXPECT_EQ(info, expected) << c.output;
  }
}

TEST(MachineInfo, RealRunGivesFourLines) {
  std::ostringstream out;
  const json info = collect_machine_info(out);
  EXPECT_EQ(out.str(), "");
  ASSERT_FALSE(info.contains("success")) << info.dump();
  EXPECT_TRUE(info["os_name"].is_null());
  // Both sides come from os-release data but report absence differently: the shell line's empty
  // output becomes null, while system_version gives "unknown".
  EXPECT_EQ(info["os_version"], system_version() == "unknown" ? json(nullptr) : json(system_version()));
  ASSERT_TRUE(info["memory"].is_string()) << info.dump();
  // The value is a text of whole GiB, rounded down, so a machine with less than 1 GiB would give
  // "0" and fail here.
  EXPECT_GT(std::stoi(info["memory"].get<std::string>()), 0);
  EXPECT_TRUE(info["processor"].is_string()) << info.dump();
}

TEST(MachineInfo, ShellThatCannotStart) {
  std::ostringstream out;
  const json info = machine_info_from_run(sorvane::err(std::string("No such file or directory")), out);
  EXPECT_EQ(out.str(), "ERR failed to get Mac info -- No such file or directory\n");
  EXPECT_EQ(info, (json{{"success", false}, {"message", "No such file or directory"}}));
}

TEST(MachineInfoDeathTest, OutputNotUtf8StopsTheProgram) {
  platform::Output output;
  // Byte 0xFF cannot occur in UTF-8, so this successful run must still stop the program.
  output.out = "Box\n\xff\n";
  std::ostringstream out;
  EXPECT_EXIT(machine_info_from_run(output, out), testing::ExitedWithCode(platform::kStopStatus),
              "GET_MAC_INFO_FAILED");
}

TEST(SystemVersion, FromOsRelease) {
  struct Case {
    const char* text;
    const char* version;
  } cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n", "12"},
      {"NAME=Ubuntu\nVERSION_ID=22.04\n", "22.04"},
      {"VERSION_ID='3.19'\n", "3.19"},
      {"VERSION_ID=\"\"\n", "unknown"},
      {"NAME=Arch Linux\n", "unknown"},
  };
  // The case with an empty quoted value loses its two quotes, leaves nothing and so counts as
  // unknown, just like a text without the key.
  for (const auto& c : cases) EXPECT_EQ(system_version_from(c.text), c.version) << c.text;
}

}  // namespace
}  // namespace app

/*
 * Checks the file tools storage both through the command registry and by calling its functions
 * directly. The first test binds the commands to a path in a temporary tree and compares the raw
 * file with the reply; the second provokes one reading failure and two writing failures and
 * captures standard error.
 */
#include "custom_commands/filetools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "commands/commands.h"
#include "commands/test_request.h"
#include "custom_commands/custom_commands.h"
#include "platform/temp_tree_test_support.h"

namespace custom_commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class FiletoolsTest : public ::testing::Test {
 protected:
  // Waits before looking at the answer, so a reply that arrives after dispatch returns is still
  // seen.
  std::pair<bool, std::string> call(const std::string& name, json args = json::object()) {
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(registry_.dispatch(commands::testing::make_request(name, std::move(args), answer)));
    EXPECT_TRUE(answer->wait());
    return {answer->ok, answer->text};
  }
  std::string read_file() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  platform::testing_support::TempTree tree_;
  // Built from tree_, which must therefore stay declared above it.
  fs::path path_ = tree_ / "data" / "filetools.json";
  commands::CommandRegistry registry_;
};

TEST_F(FiletoolsTest, WhatIsWrittenIsReadBack) {
  bind_filetools_commands(registry_, [this] { return path_; });
  EXPECT_EQ(call("read_filetools"), std::make_pair(true, std::string("{}")));  // no file, no folder yet

  struct Case {
    json data;
    std::string file;
  };
  // The third case gives b before a and expects a first, which pins the key order in the file.
  const Case cases[] = {
      {json::object(), "{}"},
      {json::array({1, 2}), "[\n  1,\n  2\n]"},
      {json({{"b", 1}, {"a", 2}}), "{\n  \"a\": 2,\n  \"b\": 1\n}"},
      {json({{"md", {{"enabled", true}, {"apps", json::array()}}}}),
       "{\n  \"md\": {\n    \"apps\": [],\n    \"enabled\": true\n  }\n}"},
  };
  // Each case overwrites the file of the one before. The file is indented, but the reply is
  // compact, hence the comparison with dump().
  for (const auto& c : cases) {
    EXPECT_EQ(call("write_filetools", {{"data", c.data}}), std::make_pair(true, std::string(R"({"success":true})")));
    EXPECT_EQ(read_file(), c.file);
    EXPECT_EQ(call("read_filetools").second, c.data.dump());
  }
  EXPECT_FALSE(call("write_filetools").first);  // the argument error
}

TEST_F(FiletoolsTest, ProblemsReadAsAnEmptyObjectAndFailedWritesReply) {
  // The object is cut off after its key, so the file reads well but does not parse.
  tree_.file("data/filetools.json", "{\"a\": ");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(read_filetools(path_), json::object());
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with("Failed to parse filetools.json: "));

  // A file where the folder should be: the folder cannot be made.
  tree_.file("blocked", "");
  ::testing::internal::CaptureStderr();
  const json reply = write_filetools(json::object(), tree_ / "blocked" / "filetools.json");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(reply["success"], false);
  // The printed line is the prefix, the reply's message and a newline; the reply itself has no
  // prefix.
  EXPECT_EQ(err, "Failed to create appdata dir: " + reply["message"].get<std::string>() + "\n");

  ::testing::internal::CaptureStderr();
  // The byte 0xff never occurs in valid UTF-8, so the value cannot be serialized. The data folder
  // exists by now, so the folder step does not fail first.
  const json bad_text = write_filetools(json("\xff"), path_);
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with("Failed to serialize filetools data: "));
  EXPECT_EQ(bad_text["success"], false);
}

}  // namespace
}  // namespace custom_commands

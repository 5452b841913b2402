/*
 * Sends the load and save commands through a registry, as JSON payloads, and compares the replies
 * with the exact expected text. A temporary folder takes the place of the application-data folder
 * for the life of each test. Whether a save wrote is judged by the file's inode, since a rewrite
 * can leave the same text behind.
 */
#include "files/ignore_file_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "commands/test_request.h"
#include "platform/paths.h"
#include "platform/temp_tree_test_support.h"

namespace files {
namespace {

using commands::testing::Answer;
using commands::testing::make_request;

class IgnoreFileCommandsTest : public ::testing::Test {
 protected:
  IgnoreFileCommandsTest() {
    // The override belongs to the shared platform::paths(), not to this fixture, so the destructor
    // must clear it or later tests would resolve into a deleted folder. The destructor body runs
    // before the members go, so the tree still exists at that point.
    platform::paths().set_override(platform::Folder::AppData, tree.root());
    bind_ignore_file_commands(registry);
  }
  ~IgnoreFileCommandsTest() override { platform::paths().set_override(platform::Folder::AppData, std::nullopt); }

  // The reply text of one command through the dispatcher.
  std::shared_ptr<Answer> call(const char* command, nlohmann::json payload = nlohmann::json::object()) {
    auto answer = std::make_shared<Answer>();
    registry.dispatch(make_request(command, std::move(payload), answer));
    EXPECT_TRUE(answer->wait());
    return answer;
  }

  std::string stored() const {
    std::ifstream in(tree / "vantrel_ignore.txt", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  ino_t inode() const {
    struct stat st {};
    ::stat((tree / "vantrel_ignore.txt").c_str(), &st);
    return st.st_ino;
  }

  platform::testing_support::TempTree tree;
  commands::CommandRegistry registry;
};

TEST_F(IgnoreFileCommandsTest, LoadAnswersTheTextOrNothing) {
  tree.file("vantrel_ignore.txt", "*.png\ncache/\n");
  EXPECT_EQ(call("load_vantrel_ignore_file")->text, R"({"content":"*.png\ncache/\n","success":true})");
  // The byte 0xff never occurs in UTF-8, so the text counts as unreadable and the reply matches
  // that of a missing file.
  tree.file("vantrel_ignore.txt", "\xff\xfe not text");
  EXPECT_EQ(call("load_vantrel_ignore_file")->text, R"({"content":"","success":true})");
  std::filesystem::remove(tree / "vantrel_ignore.txt");
  EXPECT_EQ(call("load_vantrel_ignore_file")->text, R"({"content":"","success":true})");
}

TEST_F(IgnoreFileCommandsTest, SaveWritesWhenTheTrimmedTextDiffers) {
  struct Case {
    const char* before;
    const char* sent;
    bool rewritten;
  } cases[] = {
      {"a", "a\n", false},   // the trimmed text equals the stored one
      {"a\n", "a\n", true},  // the trimmed text differs from the stored one
      {"a", "b", true},
      {"", "", false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(tree / "vantrel_ignore.txt");
    tree.file("vantrel_ignore.txt", c.before);
    const auto before = inode();
    EXPECT_EQ(call("save_vantrel_ignore_file", {{"content", c.sent}})->text, R"({"success":true})");
    // A write is expected to put a new file in place of the old one, which shows as a changed
    // inode; in the case "a\n" over "a\n" the text alone could not tell.
    EXPECT_EQ(inode() != before, c.rewritten) << c.before << " <- " << c.sent;
    EXPECT_EQ(stored(), c.rewritten ? c.sent : c.before);
  }
}

TEST_F(IgnoreFileCommandsTest, AFailedSaveAnswersTheErrorReply) {
  tree.dir("vantrel_ignore.txt");  // a folder where the file should be: the write cannot replace it
  // A failed save is still an answered command: ok is true and the body carries success false. A
  // payload without its content key, further down, gives ok false instead.
  const auto answer = call("save_vantrel_ignore_file", {{"content", "*.log"}});
  EXPECT_TRUE(answer->ok);
  const auto reply = answer->value();
  EXPECT_EQ(reply["success"], false);
  EXPECT_TRUE(reply["message"].get<std::string>().starts_with("Failed to save vantrel ignore file: ")) << reply;

  const auto refused = call("save_vantrel_ignore_file", nlohmann::json::object());
  EXPECT_FALSE(refused->ok);
  EXPECT_NE(refused->text.find("missing required key content"), std::string::npos) << refused->text;
}

}  // namespace
}  // namespace files

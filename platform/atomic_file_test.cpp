#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace platform {
namespace {

class AtomicFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "atomic-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir;
};

TEST_F(AtomicFileTest, ReplacesContentAndLeavesNoTemporaryFile) {
  // A cache write differs only in what is flushed, which a running system
  // does not show.
  for (const Flush flush : {Flush::kDurable, Flush::kCache}) {
    fs::path target = dir / "settings.json";
    ASSERT_TRUE(write_file_atomically(target, "{\n  \"a\": 1\n}", 0644, flush).ok());
    EXPECT_EQ(read(target), "{\n  \"a\": 1\n}");
    ASSERT_TRUE(write_file_atomically(target, "{}", 0644, flush).ok());
    EXPECT_EQ(read(target), "{}");
    ASSERT_TRUE(write_file_atomically(target, "", 0644, flush).ok());
    EXPECT_EQ(read(target), "");
    EXPECT_EQ(entries(), std::vector<std::string>{"settings.json"});
  }
}

TEST_F(AtomicFileTest, ModeIsGiven) {
  struct Case {
    mode_t mode;
  } cases[] = {{0644}, {0600}, {0755}};
  // A new file and a replaced one are made in different ways; the mask
  // narrows neither.
  const mode_t mask = ::umask(077);
  for (const auto& c : cases) {
    const fs::path fresh = dir / ("new-" + std::to_string(c.mode));
    for (const fs::path& target : {dir / "file", fresh}) {
      ASSERT_TRUE(write_file_atomically(target, "x", c.mode, Flush::kCache).ok());
      struct stat st;
      ASSERT_EQ(::stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.mode) << target;
      EXPECT_EQ(read(target), "x");
    }
  }
  ::umask(mask);
}

TEST_F(AtomicFileTest, FailureLeavesNothingBehind) {
  // The folder does not exist: nothing is created anywhere.
  auto missing = write_file_atomically(dir / "no-such-folder" / "keybindings.json", "{}");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("keybindings.json"), std::string::npos) << missing.error();
  EXPECT_TRUE(entries().empty());

  // The target is a folder: the rename fails, the temporary file goes away
  // and the folder stays as it was.
  fs::create_directory(dir / "themes");
  auto onto_folder = write_file_atomically(dir / "themes", "{}");
  ASSERT_FALSE(onto_folder.ok());
  EXPECT_EQ(entries(), std::vector<std::string>{"themes"});
  EXPECT_TRUE(fs::is_directory(dir / "themes"));
}

}  // namespace
}  // namespace platform

/*
 * Checks what preview_text_or_summary decides for real files, without GTK or a display. The
 * fixture gives each test a fresh folder, and the cases gather around the edges of the decision:
 * the read limit, NUL bytes, broken UTF-8, and paths that are not regular files.
 */
#include "platform/preview_panel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace platform {
namespace {

namespace fs = std::filesystem;

class PreviewContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantrel-preview-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  // Returns the full path, so a case can create its file and name it in one expression. Binary
  // mode keeps the bytes exactly as given.
  std::string write(const std::string& name, const std::string& bytes) {
    const auto path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir;
};

TEST_F(PreviewContentTest, TextFilesShowTheirStartOthersTheirNameAndSize) {
  using Kind = PreviewContent::Kind;
  // Two-byte characters fill the even limit of 16384 bytes exactly, 8192 of them, so nothing is
  // dropped. With "a" in front, 1 + 2 * 8191 = 16383 bytes are whole and the limit splits the next
  // character.
  std::string long_text;
  while (long_text.size() < kPreviewTextBytes + 10) long_text += "\xc3\xa9";  // 'é', two bytes
  // One byte short of whole characters at the read limit.
  const std::string cut = "a" + long_text;
  struct Case {
    std::string path;
    Kind kind;
    std::string title;
    std::string text;
  };
  // In latin1.txt the byte e9 opens a three-byte character, but a space follows, so the text is
  // invalid. half.txt also ends inside a character, but at 4 bytes, far below the limit, so it
  // counts as broken and not as cut.
  const Case cases[] = {
      {write("notes.txt", "line one\nline two\n"), Kind::Text, "notes.txt", "line one\nline two\n"},
      {write("empty", ""), Kind::Text, "empty", ""},
      {write("long.txt", long_text), Kind::Text, "long.txt", long_text.substr(0, kPreviewTextBytes)},
      {write("cut.txt", cut), Kind::Text, "cut.txt", cut.substr(0, kPreviewTextBytes - 1)},
      {write("zeros.bin", std::string("ab\0cd", 5)), Kind::Summary, "zeros.bin", "5 bytes"},
      {write("latin1.txt", "caf\xe9 au lait"), Kind::Summary, "latin1.txt", "12 bytes"},
      {write("half.txt", "caf\xc3"), Kind::Summary, "half.txt", "4 bytes"},
      {dir + "/", Kind::Summary, fs::path(dir).filename().string(), "Folder"},
      {dir + "/missing.txt", Kind::Summary, "missing.txt", "Cannot read: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto content = preview_text_or_summary(c.path);
    EXPECT_EQ(content.kind, c.kind);
    EXPECT_EQ(content.title, c.title);
    EXPECT_EQ(content.text, c.text);
  }
}

TEST_F(PreviewContentTest, APipeIsNeverOpened) {
  const auto path = dir + "/pipe";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // Opening a pipe without a writer would block the caller.
  const auto content = preview_text_or_summary(path);
  // The answer comes from stat alone, which reports size 0 for the empty pipe.
  EXPECT_EQ(content.kind, PreviewContent::Kind::Summary);
  EXPECT_EQ(content.text, "0 bytes");
}

}  // namespace
}  // namespace platform

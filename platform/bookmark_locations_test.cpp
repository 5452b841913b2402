/*
 * Checks the path table, the pattern expansion, and the reading and copying of files. The table
 * tests use the made-up home "/h", since the lookup never touches the disk; the others build real
 * files in a TempTree of their own. Error texts are compared literally, so they expect the
 * system's English messages.
 */
#include "platform/bookmark_locations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "platform/temp_tree_test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::TempTree;

// Reads without read_regular_file, so the copy checks do not depend on the code under test.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(BookmarkLocations, MacosPlacesFirstThenThisSystemsFolders) {
  EXPECT_EQ(bookmark_location("orion", "/h"), std::nullopt);
  // Keys match by exact case, so "Chrome" is unknown although "chrome" has an entry.
  EXPECT_EQ(bookmark_location("Chrome", "/h"), std::nullopt);
  auto zen = bookmark_location("zen", "/h");
  ASSERT_TRUE(zen);
  EXPECT_EQ(zen->format, BookmarkFormat::Places);
  // Comparing the whole vector checks the order as well as the paths.
  EXPECT_EQ(zen->paths, (std::vector<fs::path>{"/h/Library/Application Support/zen/Profiles", "/h/.zen"}));
  auto edge = bookmark_location("edge", "/h");
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->paths, (std::vector<fs::path>{"/h/Library/Application Support/Microsoft Edge/*/Bookmarks",
                                                "/h/.config/microsoft-edge/*/Bookmarks"}));
  // The snap's and the Flatpak's folders after the plain ones.
  auto firefox = bookmark_location("firefox", "/h");
  ASSERT_TRUE(firefox);
  EXPECT_EQ(firefox->paths, (std::vector<fs::path>{"/h/Library/Application Support/Firefox/Profiles",
                                                   "/h/.mozilla/firefox", "/h/snap/firefox/common/.mozilla/firefox",
                                                   "/h/.var/app/org.mozilla.firefox/.mozilla/firefox"}));
  auto chromium = bookmark_location("chromium", "/h");
  ASSERT_TRUE(chromium);
  EXPECT_EQ(chromium->paths,
            (std::vector<fs::path>{"/h/.config/chromium/*/Bookmarks", "/h/snap/chromium/common/chromium/*/Bookmarks",
                                   "/h/.var/app/org.chromium.Chromium/config/chromium/*/Bookmarks"}));
}

TEST(BookmarkLocations, ProfilePatternsMatchVisibleFoldersInByteOrder) {
  TempTree tree;
  // ".hidden" has a Bookmarks file and must be skipped for its dot; "Empty" is visible but has no
  // such file, so it must drop out at the existence check.
  for (const char* profile : {"Profile 10", "Default", "Profile 2", ".hidden", "Empty"}) {
    if (std::string_view(profile) == "Empty") {
      tree.dir(profile);
    } else {
      tree.file(std::string(profile) + "/Bookmarks", "{}");
    }
  }
  EXPECT_EQ(
      expand_profile_pattern(tree / "*/Bookmarks"),
      (std::vector<fs::path>{tree / "Default/Bookmarks", tree / "Profile 10/Bookmarks", tree / "Profile 2/Bookmarks"}));
  EXPECT_EQ(expand_profile_pattern(tree / "Default/Bookmarks"), (std::vector<fs::path>{tree / "Default/Bookmarks"}));
  // A missing folder before the "*" gives an empty list, not an exception.
  EXPECT_TRUE(expand_profile_pattern(tree / "missing/*/Bookmarks").empty());
}

TEST(BookmarkFiles, ReadsOnlyRegularFiles) {
  TempTree tree;
  // The explicit length 3 keeps the NUL and the "y"; built from the literal alone, the string
  // would end after "x".
  EXPECT_EQ(*read_regular_file(tree.file("a", std::string("x\0y", 3))), std::string("x\0y", 3));
  EXPECT_EQ(read_regular_file(tree / "missing").error(), "No such file or directory");
  EXPECT_EQ(read_regular_file(tree.root()).error(), "not a regular file");
  // Nothing ever opens this FIFO for writing, so a blocking open would hang the test instead of
  // failing it.
  ASSERT_EQ(::mkfifo((tree / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_regular_file(tree / "fifo").error(), "not a regular file");
  EXPECT_EQ(copy_file_exclusive(tree / "fifo", tree / "b").error(), "not a regular file");
}

TEST(BookmarkFiles, CopiesAreExclusiveAndNeverThroughALink) {
  TempTree tree;
  const auto from = tree.file("from", "data");
  tree.file("taken", "mine");
  // The link dangles on purpose: a copy that followed it would create "target", which the check
  // below would find.
  fs::create_symlink(tree / "target", tree / "link");
  EXPECT_EQ(copy_file_exclusive(from, tree / "taken").error(), "File exists");
  EXPECT_EQ(file_bytes(tree / "taken"), "mine");
  EXPECT_FALSE(copy_file_exclusive(from, tree / "link"));
  EXPECT_FALSE(fs::exists(tree / "target"));
  ASSERT_TRUE(copy_file_exclusive(from, tree / "fresh"));
  EXPECT_EQ(file_bytes(tree / "fresh"), "data");
  EXPECT_EQ(fs::status(tree / "fresh").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  testing_support::ScopedEnv tmpdir("TMPDIR", tree.root().c_str());
  // Declared outside the block so that the path can still be checked after the folder object is
  // destroyed.
  fs::path made;
  {
    auto folder = PrivateTempFolder::create("copies_");
    ASSERT_TRUE(folder);
    made = folder->path();
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
    // A file inside shows that the removal is recursive; removing only an empty folder would fail
    // here. The path is made relative to the tree's root for TempTree.
    tree.file(fs::relative(made / "inside", tree.root()).string(), "x");
  }
  EXPECT_FALSE(fs::exists(made));
}

}  // namespace
}  // namespace platform

/*
 * Checks the kinds, the cache file names and the icon cache itself against real files in a
 * temporary tree. The cache tests point the private temporary folder into that tree and pass a
 * fake provider, whose counters show when the cache was used and whose switches force each
 * fallback. The last test leaves the fake out and draws through GTK.
 */
#include "items/file_icons.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <tiffio.h>

#include "platform/fake_icon_provider.h"
#include "platform/paths.h"
#include "platform/temp_tree_test_support.h"

namespace fs = std::filesystem;

namespace items {
namespace {

using platform::testing_support::TempTree;

// Width and height as libtiff reads them; zeros when it cannot.
std::pair<uint32_t, uint32_t> tiff_size(const fs::path& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return {0, 0};
  uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFClose(tiff);
  return {width, height};
}

TEST(FileItemKind, NamesTheKindOfAPath) {
  TempTree tree;
  tree.file("Report.PDF");
  tree.dir("Projects");
  tree.dir("Safari.app");
  tree.dir("Odd.APP");
  tree.file(".bashrc");
  tree.file("Makefile");
  tree.file("archive.tar.GZ");
  tree.dir("photos.d");
  // The link's own name has no extension, so only following it can give "dir" instead of
  // "unknown".
  fs::create_directory_symlink(tree / "Projects", tree / "linked");
  const struct {
    std::string relative;
    std::string kind;
  } cases[] = {
      {"Report.PDF", "pdf"},  {"Projects", "dir"},     {"Safari.app", "app:" + (tree / "Safari.app").string()},
      {"Odd.APP", "dir"},  // the bundle extension is matched exactly
      {".bashrc", "unknown"}, {"Makefile", "unknown"}, {"archive.tar.GZ", "gz"},
      {"photos.d", "dir"},  // a folder's extension does not count
      {"linked", "dir"},    // links are followed
      {"missing.Txt", "txt"}, {"missing", "unknown"},
  };
  // Adds the relative name to a failure, since the cases share one expectation.
  for (const auto& c : cases) EXPECT_EQ(file_item_kind(tree / c.relative), c.kind) << c.relative;
}

// In the last case "é" counts as a letter and stays, while the space and the dot become
// underscores.
TEST(FileIconPath, NamesTheCacheFileAfterTheKind) {
  EXPECT_EQ(icon_file_name("pdf"), "pdf.tiff");
  EXPECT_EQ(icon_file_name("app:/Applications/Safari.app"), "app__Applications_Safari_app.tiff");
  EXPECT_EQ(icon_file_name("tar-gz"), "tar-gz.tiff");
  EXPECT_EQ(icon_file_name("app:/Apps/Café 2.app"), "app__Apps_Café_2_app.tiff");
}

// The override sits in the shared paths object, which outlives the test, so TearDown must clear it
// or later tests would look into a deleted tree.
class FileIconCache : public testing::Test {
 protected:
  void SetUp() override { platform::paths().set_override(platform::Folder::PrivateTemp, tree.root()); }
  void TearDown() override { platform::paths().set_override(platform::Folder::PrivateTemp, std::nullopt); }
  TempTree tree;
  platform::FakeIconProvider icons;
};

TEST_F(FileIconCache, OneIconPerKindMadeOnce) {
  const auto first = file_icon_path(tree.file("docs/a.pdf"), "pdf", icons);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, tree / "vantrel_icons" / "pdf.tiff");
  EXPECT_EQ(tiff_size(*first), std::make_pair(32u, 32u));
  // lstat reports on a link itself rather than its target, so this also proves a real folder. The
  // mask 07777 includes the setuid, setgid and sticky bits.
  struct stat st {};
  ASSERT_EQ(::lstat((tree / "vantrel_icons").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // A second PDF reuses the file without asking for its icon.
  EXPECT_EQ(file_icon_path(tree.file("docs/b.pdf"), "pdf", icons), first);
  EXPECT_EQ(icons.calls, 1);

  // The kind alone picks the cache file. The folder passed here lies in the tree, yet the name
  // follows the /Applications path in the kind.
  const auto app = file_icon_path(tree.dir("Safari.app"), "app:/Applications/Safari.app", icons);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->filename(), "app__Applications_Safari_app.tiff");
  EXPECT_EQ(icons.calls, 2);
}

TEST_F(FileIconCache, FallsBackToTheGenericIconThenToNothing) {
  // Turns off icons by path only, so the picture must come from the one named lookup counted
  // below.
  icons.gives_icons = false;
  const auto generic = file_icon_path(tree.file("a.xyz"), "xyz", icons);
  ASSERT_TRUE(generic);
  EXPECT_EQ(tiff_size(*generic), std::make_pair(32u, 32u));
  EXPECT_EQ(icons.named_calls, 1);

  // Needs a kind not seen before: "xyz" already has its generic file in the cache and would still
  // be found.
  icons.gives_named_icons = false;
  EXPECT_EQ(file_icon_path(tree.file("a.qqq"), "qqq", icons), std::nullopt);
  EXPECT_FALSE(fs::exists(tree / "vantrel_icons" / "qqq.tiff"));
  // The byte 0xff never occurs in valid UTF-8, so both calls stop before asking for an icon.
  EXPECT_EQ(file_icon_path(fs::path("/tmp/bad\xff.pdf"), "pdf", icons), std::nullopt);
  EXPECT_EQ(convert_generic_icon(tree / "bad\xff.tiff", icons), std::nullopt);
}

// The link leads to a usable folder, yet the lookup must refuse it, and the empty target shows
// that nothing was written through the link.
TEST_F(FileIconCache, AFolderThatIsNotOursGivesNothing) {
  fs::create_directory(tree / "elsewhere");
  fs::create_directory_symlink(tree / "elsewhere", tree / "vantrel_icons");
  EXPECT_EQ(file_icon_path(tree.file("a.pdf"), "pdf", icons), std::nullopt);
  EXPECT_TRUE(fs::is_empty(tree / "elsewhere"));
}

TEST_F(FileIconCache, DrawsTheThemesIconForReal) {
  // Returns false when GTK cannot open a display, where gtk_init would end the process.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  const auto folder = file_icon_path(tree.dir("Projects"), "dir");
  ASSERT_TRUE(folder);
  EXPECT_EQ(tiff_size(*folder), std::make_pair(32u, 32u));
  const auto generic = convert_generic_icon(tree / "generic.tiff");
  ASSERT_TRUE(generic);
  EXPECT_EQ(tiff_size(*generic), std::make_pair(32u, 32u));
}

}  // namespace
}  // namespace items

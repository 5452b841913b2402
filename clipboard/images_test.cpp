/*
 * Runs the storing and removing of clipboard images against real files in a temporary folder. The
 * first test stores two images, one over an existing file, and checks path, mode and bytes. The
 * second builds one small tree of files, folders and links and sends a table of paths through the
 * removal, looking on disk afterwards at what went and what stayed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "clipboard/clipboard.h"
#include "mdb/test_support.h"

namespace clipboard {
namespace {

namespace fs = std::filesystem;

// lstat describes a link itself rather than its target, and the mask drops the file type bits, so
// a regular file of mode 0100600 compares as 0600.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(ClipboardImages, AStoredImageIsReadableByTheUserAlone) {
  mdb::testing::TempDir dir;
  const fs::path images = dir.path() / ".clipboard-images";
  fs::create_directories(images);
  // 5.png exists beforehand with mode 0644, so the second pass of the loop takes the overwrite
  // path, where the mode given to open has no effect and only fchmod can bring it to 0600.
  std::ofstream(images / "5.png") << "old";
  fs::permissions(images / "5.png", fs::perms(0644));
  for (std::int64_t uat : {std::int64_t{1700000000000}, std::int64_t{5}}) {
    auto stored = store_clipboard_image(images, uat, "PNG bytes");
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, images / (std::to_string(uat) + ".png"));
    EXPECT_EQ(mode_of(*stored), 0600u);
    std::ifstream in(*stored);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "PNG bytes");
  }
  EXPECT_FALSE(store_clipboard_image(dir.path() / "missing", 1, "x"));
}

TEST(ClipboardImages, RemoveRefusesEveryPathOutsideTheFolder) {
  mdb::testing::TempDir dir;
  const fs::path images = dir.path() / ".clipboard-images";
  fs::create_directories(images / "nested");
  fs::create_directories(dir.path() / "elsewhere");
  auto make = [](const fs::path& p) { std::ofstream(p) << "x"; };
  make(images / "1.png");
  make(images / "nested" / "2.png");
  make(dir.path() / "settings.json");
  make(dir.path() / "elsewhere" / "3.png");
  fs::create_directory_symlink(dir.path() / "elsewhere", images / "link");
  fs::create_symlink(dir.path() / "settings.json", images / "4.png");

  struct Case {
    const char* name;
    fs::path path;
    bool removed;
    fs::path gone = {};  // what must be gone afterwards
    fs::path kept = {};  // what must still be there
  };
  // The cases share one tree and run in order: the first removes 1.png, so the second meets a
  // missing file, which counts as success.
  const Case cases[] = {
      {"a stored image", images / "1.png", true, images / "1.png"},
      {"already gone", images / "1.png", true},
      {"climbing out", images / ".." / "settings.json", false, {}, dir.path() / "settings.json"},
      {"another folder", dir.path() / "elsewhere" / "3.png", false, {}, dir.path() / "elsewhere" / "3.png"},
      {"a nested folder", images / "nested" / "2.png", false, {}, images / "nested" / "2.png"},
      {"through a linked folder", images / "link" / "3.png", false, {}, dir.path() / "elsewhere" / "3.png"},
      {"the folder itself", images / ".", false, {}, images},
      {"a link in the folder: the link goes, its target stays", images / "4.png", true, images / "4.png",
       dir.path() / "settings.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto removed = remove_clipboard_image(images, c.path);
    EXPECT_EQ(removed.ok(), c.removed) << (removed ? "" : removed.error());
    if (!c.gone.empty()) {
      // symlink_status does not follow links; a plain exists on 4.png would ask about
      // settings.json instead.
      EXPECT_FALSE(fs::exists(fs::symlink_status(c.gone)));
    }
    if (!c.kept.empty()) {
      EXPECT_TRUE(fs::exists(c.kept));
    }
    if (!c.removed) {
      EXPECT_NE(removed.error().find("refused to remove"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace clipboard

/*
 * Writes generated pictures to a folder, shrinks them to a limit of 128, and checks the size,
 * format and, where nothing should change, the exact bytes. A text file with a picture's name
 * covers the refusal.
 */
#include "platform/image_shrink.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/image_test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

Size size_of(const fs::path& path) {
  Size s;
  gdk_pixbuf_get_file_info(path.c_str(), &s.width, &s.height);
  return s;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ImageShrinkTest, ShrinksTheLongerSideInTheImagesOwnFormat) {
  const fs::path folder = fs::path(::testing::TempDir()) / "image-shrink-test";
  fs::create_directories(folder);
  struct Case {
    const char* name;
    int width, height;
    const char* format;
    Size expected;
  };
  // 200 * 128 / 300 is 85.3, which gives 85; 100 * 128 / 400 is 32. The third picture sits exactly
  // on the limit and must not be touched.
  const Case cases[] = {
      {"wide.png", 300, 200, "png", {128, 85}},
      {"tall.JPG", 100, 400, "jpeg", {32, 128}},
      {"small.png", 128, 40, "png", {128, 40}},
  };
  for (const auto& c : cases) {
    const fs::path path = folder / c.name;
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // they are read back.
    std::ofstream(path, std::ios::binary) << test_support::solid_picture(c.width, c.height, 0x336699ff, c.format);
    const std::string before = read(path);
    ASSERT_TRUE(shrink_image_file(path, 128)) << c.name;
    EXPECT_EQ(size_of(path), c.expected) << c.name;
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr);
    ASSERT_NE(format, nullptr);
    gchar* name = gdk_pixbuf_format_get_name(format);
    // The format is read from the content, so the .JPG name has no part in the result.
    EXPECT_STREQ(name, c.format) << c.name;
    g_free(name);
    // An equal size alone could hide a needless re-encode, so the bytes are compared too.
    if (c.expected == Size{c.width, c.height}) {
      EXPECT_EQ(read(path), before) << c.name;
    }
  }
  // What the loader cannot read stays as it is.
  const fs::path text = folder / "notes.png";
  std::ofstream(text) << "not an image";
  EXPECT_FALSE(shrink_image_file(text, 128));
  EXPECT_EQ(read(text), "not an image");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace platform

/*
 * Runs the shared converter on generated pictures in a temporary tree and reads the results back
 * with gdk-pixbuf and libtiff, independently of the code that wrote them. The failure test then
 * checks what is left in the folder after refused input and after writing over a symlink. The last
 * test calls the TIFF encoder directly, with no file involved.
 */
#include "platform/image_convert.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <fstream>
#include <iterator>

#include "platform/image_test_support.h"
#include "platform/image_tiff.h"
#include "platform/temp_tree_test_support.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

using testing_support::TempTree;

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

Size png_size(const fs::path& path) {
  Size size;
  // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be used
  // in a function that returns one.
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &size.width, &size.height);
  EXPECT_TRUE(format != nullptr);
  return size;
}

// Width, height and samples per pixel as libtiff reads them.
std::tuple<uint32_t, uint32_t, uint16_t> tiff_shape(const fs::path& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  // All zeros match no expected shape, so a file libtiff cannot open fails at the caller's
  // comparison.
  if (!tiff) return {0, 0, 0};
  uint32_t width = 0, height = 0;
  uint16_t samples = 0;
  // TIFFGetField writes through untyped variadic pointers, so each variable must have the tag's
  // exact width: 32 bits for the dimensions, 16 for the sample count.
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFClose(tiff);
  return {width, height, samples};
}

TEST(ImageConvert, ScalesToTheLongestSideInTheAskedFormat) {
  TempTree tree;
  const auto wide = tree.file("wide.jpg", test_support::solid_picture(400, 300, 0x3366ccff, "jpeg"));
  const auto tall = tree.file("tall.png", test_support::solid_picture(30, 60, 0x3366ccff, "png"));
  auto& converter = system_image_converter();

  ASSERT_TRUE(converter.convert({wide, tree / "wide.png", ImageFormat::Png, 64}));
  // 400x300 scaled by 64/400 gives 64x48.
  EXPECT_EQ(png_size(tree / "wide.png"), (Size{64, 48}));
  // A smaller image is enlarged.
  ASSERT_TRUE(converter.convert({tall, tree / "tall.png.out", ImageFormat::Png, 128}));
  // Here the height is the longer side: 30x60 scaled by 128/60 gives 64x128.
  EXPECT_EQ(png_size(tree / "tall.png.out"), (Size{64, 128}));

  ASSERT_TRUE(converter.convert({wide, tree / "wide.tiff", ImageFormat::Tiff, 128}));
  // 300 * 128 / 400 is 96. Four samples are expected although the JPEG source has no alpha.
  EXPECT_EQ(tiff_shape(tree / "wide.tiff"), std::make_tuple(128u, 96u, uint16_t{4}));
  struct stat st {};
  ASSERT_EQ(::stat((tree / "wide.tiff").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ImageConvert, AFailureLeavesNoOutputAndAPlantedLinkIsNotFollowed) {
  TempTree tree;
  const auto text = tree.file("notes.txt", "not a picture");
  auto& converter = system_image_converter();
  EXPECT_FALSE(converter.convert({text, tree / "out.png", ImageFormat::Png, 64}));
  // A size of 0 is refused before the input is read.
  EXPECT_FALSE(converter.convert({text, tree / "out.png", ImageFormat::Png, 0}));
  EXPECT_FALSE(fs::exists(tree / "out.png"));

  const auto victim = tree.file("victim", "keep");
  fs::create_symlink(victim, tree / "planted.png");
  const auto photo = tree.file("photo.jpg", test_support::solid_picture(40, 40, 0xff0000ff, "jpeg"));
  ASSERT_TRUE(converter.convert({photo, tree / "planted.png", ImageFormat::Png, 16}));
  EXPECT_FALSE(fs::is_symlink(tree / "planted.png"));
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  // The four entries are notes.txt, victim, planted.png and photo.jpg; a leftover temporary file
  // would be a fifth.
  EXPECT_EQ(std::distance(fs::directory_iterator(tree.root()), fs::directory_iterator()), 4) << "no temporary left";
}

TEST(ImageTiff, RefusesAPictureOfTheWrongSize) {
  // A 2x2 picture needs 16 bytes, not 10.
  EXPECT_FALSE(encode_tiff_rgba(std::string(10, '\0'), 2, 2));
  // Empty data does match 0x0 by byte count, so this needs a refusal of its own.
  EXPECT_FALSE(encode_tiff_rgba("", 0, 0));
  auto one = encode_tiff_rgba(std::string("\x01\x02\x03\x04", 4), 1, 1);
  ASSERT_TRUE(one);
  // "II" is the TIFF mark for little-endian byte order.
  EXPECT_EQ(one->substr(0, 2), "II");
}

}  // namespace
}  // namespace platform

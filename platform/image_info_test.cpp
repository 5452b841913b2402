/*
 * Checks the three ways of recognising an image against each other's limits, using a good JPEG, a
 * truncated PNG and plain text under a picture's name. The second test runs the signature check
 * over a table of matches and near misses, then repeats it through files.
 */
#include "platform/image_info.h"

#include <gtest/gtest.h>

#include "platform/image_test_support.h"
#include "platform/temp_tree_test_support.h"

namespace platform {
namespace {

using test_support::solid_picture;

TEST(ImageInfo, ReadsTheSizeFromTheHeaderAndTellsWholeImages) {
  testing_support::TempTree tree;
  const std::string jpeg = solid_picture(12, 5, 0xff0000ff, "jpeg");
  const auto photo = tree.file("photo.JPG", jpeg);
  // The header alone is enough for the size; the cut file does not decode.
  const std::string png = solid_picture(9, 4, 0x00ff00ff, "png");
  // The closing IEND chunk of a PNG takes 12 bytes, so cutting 20 also damages the chunk before it
  // while the header stays whole.
  const auto cut = tree.file("cut.png", png.substr(0, png.size() - 20));
  // The .png name must not be enough to make text pass as an image.
  const auto text = tree.file("notes.png", "not an image");

  auto photo_size = image_file_size(photo);
  ASSERT_TRUE(photo_size.ok()) << photo_size.error();
  EXPECT_EQ(*photo_size, std::make_pair(12u, 5u));
  EXPECT_TRUE(decodes_as_image(photo));
  auto cut_size = image_file_size(cut);
  ASSERT_TRUE(cut_size.ok()) << cut_size.error();
  EXPECT_EQ(*cut_size, std::make_pair(9u, 4u));
  EXPECT_FALSE(decodes_as_image(cut));
  EXPECT_FALSE(image_file_size(text).ok());
  EXPECT_FALSE(decodes_as_image(text));
  EXPECT_FALSE(image_file_size(tree / "missing.png").ok());
}

TEST(ImageInfo, TellsPicturesByTheirFirstBytes) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the zero bytes inside the literals, where a plain C string would end. The
  // near misses are a RIFF file holding WAVE, an icon directory with an image count of 0, and a
  // PNG signature cut to four bytes.
  const std::vector<std::pair<std::string_view, std::optional<PictureKind>>> cases = {
      {"\x89PNG\r\n\x1a\n..."sv, PictureKind::Png},
      {"\xFF\xD8\xFF\xE0"sv, PictureKind::Jpeg},
      {"GIF89a"sv, PictureKind::Gif},
      {"RIFF\x10\0\0\0WEBPVP8 "sv, PictureKind::Webp},
      {"RIFF\x10\0\0\0WAVE"sv, std::nullopt},
      {"\0\0\1\0\1\0"sv, PictureKind::Ico},
      {"\0\0\1\0\0\0"sv, std::nullopt},
      {"\x89PNG"sv, std::nullopt},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>"sv, std::nullopt},
      {""sv, std::nullopt},
  };
  for (const auto& [bytes, kind] : cases) EXPECT_EQ(picture_kind_of_bytes(bytes), kind) << bytes;

  testing_support::TempTree tree;
  // A PNG named p.txt is still told as PNG, since the content decides.
  EXPECT_EQ(picture_kind_of_file(tree.file("p.txt", solid_picture(2, 2, 0xff, "png"))), PictureKind::Png);
  EXPECT_EQ(picture_kind_of_file(tree / "missing.png"), std::nullopt);
}

}  // namespace
}  // namespace platform

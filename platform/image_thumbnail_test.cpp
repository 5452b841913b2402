/*
 * Makes thumbnails from generated pictures and decodes them again with libwebp, comparing the size
 * and the middle pixel with the source colour. A second test feeds bytes that hold no picture and
 * checks the error prefix.
 */
#include "platform/image_thumbnail.h"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <string>

#include "platform/image_test_support.h"

namespace platform {
namespace {

struct Decoded {
  int width = 0, height = 0;
  bool alpha = false;
  uint8_t r = 0, g = 0, b = 0, a = 0;  // the middle pixel
};

Decoded decode_webp(const std::string& bytes) {
  Decoded out;
  WebPBitstreamFeatures features;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // On failure the zero defaults are returned, so the caller's check for 128 fails.
  if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) return out;
  out.alpha = features.has_alpha != 0;
  uint8_t* pixels = WebPDecodeRGBA(data, bytes.size(), &out.width, &out.height);
  if (!pixels) return out;
  // Four bytes per pixel, row by row: at 128x128 the middle is pixel 128 * 64 + 64 = 8256, at byte
  // 33024.
  const uint8_t* mid = pixels + 4 * (out.width * (out.height / 2) + out.width / 2);
  out.r = mid[0], out.g = mid[1], out.b = mid[2], out.a = mid[3];
  WebPFree(pixels);
  return out;
}

TEST(WebpThumbnail, PngAndJpegOfAnySizeBecomeSquareWebpWithAlpha) {
  struct Case {
    const char* format;
    int width, height;
    guint32 rgba;
    bool alpha;
  };
  // The cases cover a stretched translucent picture, a reduced JPEG and a single pixel enlarged to
  // the full square.
  for (const Case c : {Case{"png", 300, 100, 0xff000080u, true}, Case{"jpeg", 512, 512, 0x00ff00ffu, false},
                       Case{"png", 1, 1, 0x0000ffffu, false}}) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width));
    const std::string picture = test_support::solid_picture(c.width, c.height, c.rgba, c.format);
    ASSERT_FALSE(picture.empty());
    auto webp = webp_thumbnail(picture, 128, 75);
    ASSERT_TRUE(webp) << webp.error();
    EXPECT_EQ(webp->substr(0, 4), "RIFF");
    const Decoded d = decode_webp(*webp);
    EXPECT_EQ(d.width, 128);
    EXPECT_EQ(d.height, 128);
    // Red is the top byte and green the next: 0xff000080 gives 255 and 0, with alpha 0x80.
    const int r = static_cast<int>(c.rgba >> 24), g = static_cast<int>((c.rgba >> 16) & 0xff);
    // The WebP is lossy, so the colours may be off by up to 12.
    EXPECT_NEAR(d.r, r, 12);
    EXPECT_NEAR(d.g, g, 12);
    EXPECT_NEAR(d.a, c.alpha ? 0x80 : 0xff, 12);
  }
}

TEST(WebpThumbnail, BytesThatAreNoImageFail) {
  // The last input is a bare PNG signature, which names a format but brings no picture.
  for (const std::string& bytes : {std::string(), std::string("not a picture"), std::string("\x89PNG\r\n\x1a\n", 8)}) {
    auto webp = webp_thumbnail(bytes, 128, 75);
    ASSERT_FALSE(webp);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(webp.error().rfind("Failed to decode image: ", 0), 0u) << webp.error();
  }
}

}  // namespace
}  // namespace platform

#pragma once
// A picture with gradients and some noise, as PNG: about what a screenshot
// of a busy screen weighs. The gradients rise by one every `x_step` columns
// and every `y_step` rows.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <random>
#include <string>

inline std::string screenshot_png(int width, int height, int x_step, int y_step) {
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  guchar* pixels = gdk_pixbuf_get_pixels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      guchar* p = pixels + y * stride + x * 3;
      const bool noisy = (x / 64 + y / 64) % 5 == 0;
      p[0] = static_cast<guchar>(noisy ? random() : x / x_step);
      p[1] = static_cast<guchar>(noisy ? random() : y / y_step);
      p[2] = static_cast<guchar>((x ^ y) & 0xff);
    }
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", nullptr, nullptr);
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(image);
  return bytes;
}

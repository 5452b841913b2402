#pragma once
// For tests: small pictures made with the system's image library.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace platform::test_support {

// A `width` x `height` picture of one colour (RGBA), saved as "png" or
// "jpeg" (JPEG drops the alpha).
inline std::string solid_picture(int width, int height, guint32 rgba, const char* format) {
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(image, rgba);
  gchar* buffer = nullptr;
  gsize size = 0;
  std::string bytes;
  if (gdk_pixbuf_save_to_buffer(image, &buffer, &size, format, nullptr, nullptr)) bytes.assign(buffer, size);
  g_free(buffer);
  g_object_unref(image);
  return bytes;
}

}  // namespace platform::test_support

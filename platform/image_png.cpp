/*
 * Produces PNG bytes in memory from either an image file or raw RGBA pixels, both ending in
 * gdk-pixbuf's buffer saver. The file path passes on the library's error text; the raw path checks
 * the byte count first and reports one fixed message.
 */
#include "platform/image_png.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace platform {

sorvane::Result<std::string> png_of_image_file(const std::filesystem::path& path) {
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (image == nullptr) {
    // The text belongs to the GError, so it is copied before the error is freed.
    std::string message = error ? error->message : "the image could not be loaded";
    if (error) g_error_free(error);
    return sorvane::err(std::move(message));
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  // The error is still null after a successful load, as GLib requires before it is passed again.
  const gboolean saved = gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", &error, nullptr);
  // Released before the result is checked, so both outcomes drop the image.
  g_object_unref(image);
  if (!saved) {
    std::string message = error ? error->message : "the image could not be encoded as PNG";
    if (error) g_error_free(error);
    return sorvane::err(std::move(message));
  }
  std::string png(buffer, size);
  g_free(buffer);
  return png;
}

sorvane::Result<std::string> encode_png_rgba(std::string_view rgba, int width, int height) {
  // The signs are tested first, and the cast makes the product a size_t instead of an int. A 2x3
  // picture needs exactly 24 bytes.
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4) {
    return sorvane::err(std::string("Failed to encode PNG"));
  }
  // The picture borrows the bytes; it is dropped before they go.
  GdkPixbuf* image = gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                                              width, height, width * 4, nullptr, nullptr);
  if (!image) return sorvane::err(std::string("Failed to encode PNG"));
  gchar* buffer = nullptr;
  gsize size = 0;
  const gboolean saved = gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", nullptr, nullptr);
  g_object_unref(image);
  if (!saved) return sorvane::err(std::string("Failed to encode PNG"));
  std::string png(buffer, size);
  g_free(buffer);
  return png;
}

}  // namespace platform

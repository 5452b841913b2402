/*
 * Decodes an image at a bounded size, encodes the pixels in memory as PNG or TIFF, and hands the
 * finished bytes to the atomic writer. Writing comes last, so a size, decode or encode error
 * returns before the output path is touched. The converter holds no state between calls, which
 * lets one static instance be shared.
 */
#include "platform/image_convert.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/atomic_file.h"
#include "platform/gerror_text.h"
#include "platform/gobject_ptr.h"
#include "platform/image_tiff.h"
#include "platform/pixbuf_rgba.h"

namespace platform {
namespace {

sorvane::Result<std::string> encode(GdkPixbuf* image, ImageFormat format) {
  if (format == ImageFormat::Tiff) {
    auto rgba = pixbuf_rgba(image);
    if (!rgba) return sorvane::err(std::string("Failed to encode TIFF"));
    return encode_tiff_rgba(*rgba, gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image));
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", &error, nullptr)) {
    return sorvane::err(take_gerror_message(error, "Failed to encode PNG"));
  }
  std::string bytes(buffer, size);
  // GLib allocated the buffer, so the bytes are copied into the string and the original goes back
  // through g_free.
  g_free(buffer);
  return bytes;
}

class SystemImageConverter : public ImageConverter {
 public:
  sorvane::Result<void> convert(const ImageConversion& c) override {
    // Must come first: gdk-pixbuf takes -1 as "no limit" for a side.
    if (c.longest_side <= 0) return sorvane::err("invalid size " + std::to_string(c.longest_side));
    // Loading at a scale lets the loader decode at a reduced size.
    GError* error = nullptr;
    GPtr<GdkPixbuf> image(
        gdk_pixbuf_new_from_file_at_scale(c.input.c_str(), c.longest_side, c.longest_side, TRUE, &error));
    if (!image) return sorvane::err(take_gerror_message(error, "cannot decode the image"));
    auto bytes = encode(image.get(), c.format);
    if (!bytes) return bytes.take_err();
    // Mode 0600 keeps the picture readable by its owner alone.
    return write_file_atomically(c.output, *bytes, 0600);
  }
};

}  // namespace

ImageConverter& system_image_converter() {
  static SystemImageConverter converter;
  return converter;
}

}  // namespace platform

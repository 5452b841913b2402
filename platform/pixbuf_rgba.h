#pragma once
// For platform sources that use GdkPixbuf: a picture's pixels as
// straight-alpha RGBA, rows of width x 4 bytes with no padding.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <optional>
#include <string>

#include "platform/gobject_ptr.h"

namespace platform {

inline std::optional<std::string> pixbuf_rgba(GdkPixbuf* image) {
  // add_alpha returns a new picture (a copy when the alpha is already there).
  GPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(image, FALSE, 0, 0, 0));
  if (!rgba || gdk_pixbuf_get_n_channels(rgba.get()) != 4 || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8) {
    return std::nullopt;
  }
  const int width = gdk_pixbuf_get_width(rgba.get());
  const int height = gdk_pixbuf_get_height(rgba.get());
  const auto row = static_cast<std::size_t>(width) * 4;
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
  std::string out(row * static_cast<std::size_t>(height), '\0');
  for (int y = 0; y < height; ++y)
    std::memcpy(out.data() + row * y, pixels + static_cast<std::size_t>(stride) * y, row);
  return out;
}

}  // namespace platform

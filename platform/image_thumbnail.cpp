/*
 * Turns image bytes into a square WebP: gdk-pixbuf decodes them, an alpha channel is added, the
 * picture is scaled to the square, and libwebp encodes it. Callers that already have square RGBA
 * pixels enter at the last step. Both routes share one encoding helper and differ in the row
 * stride they give it.
 */
#include "platform/image_thumbnail.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webp/encode.h>

#include <memory>

#include "platform/gobject_ptr.h"

namespace platform {
namespace {

// The image in `bytes` at its own size, with an alpha channel.
sorvane::Result<GPtr<GdkPixbuf>> decode(std::string_view bytes) {
  GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  GError* error = nullptr;
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error) != 0;
  // Closing is needed in every case; the first error is the one reported.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr) != 0;
  // Both results count: data that stops early can pass the write and be found incomplete only at
  // the close.
  if (!written || !closed) {
    std::string text = error ? error->message : "unknown image format";
    if (error) g_error_free(error);
    return sorvane::err("Failed to decode image: " + text);
  }
  // The loader owns this image and goes away on return, so the result has to be the separate one
  // made below.
  GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!image) return sorvane::err(std::string("Failed to decode image: no picture in the data"));
  // add_alpha returns a new image (a copy when the alpha is already there).
  GPtr<GdkPixbuf> with_alpha(gdk_pixbuf_add_alpha(image, FALSE, 0, 0, 0));
  if (!with_alpha) return sorvane::err(std::string("Failed to decode image: out of memory"));
  return with_alpha;
}

sorvane::Result<std::string> encode_webp(const uint8_t* rgba, int side, int stride, float quality) {
  uint8_t* output = nullptr;
  const size_t size = WebPEncodeRGBA(rgba, side, side, stride, quality, &output);
  // libwebp reports failure as size 0. Its output must be released with WebPFree on both paths,
  // not with g_free or delete.
  if (size == 0 || !output) {
    WebPFree(output);
    return sorvane::err(std::string("Failed to encode WebP"));
  }
  std::string bytes(reinterpret_cast<const char*>(output), size);
  WebPFree(output);
  return bytes;
}

}  // namespace

sorvane::Result<std::string> webp_thumbnail(std::string_view image, int side, float quality) {
  auto decoded = decode(image);
  if (!decoded) return sorvane::err(decoded.error());
  // Both sides are forced to the same length, so 300x100 at side 128 becomes 128x128 with its
  // proportions changed.
  GPtr<GdkPixbuf> scaled(gdk_pixbuf_scale_simple(decoded->get(), side, side, GDK_INTERP_BILINEAR));
  // The encoder reads four bytes per pixel, so a three-channel image would make it run past the
  // rows.
  if (!scaled || gdk_pixbuf_get_n_channels(scaled.get()) != 4) {
    return sorvane::err(std::string("Failed to decode image: cannot draw it"));
  }
  // gdk-pixbuf may pad its rows, so the real stride is passed instead of side * 4.
  return encode_webp(gdk_pixbuf_read_pixels(scaled.get()), side, gdk_pixbuf_get_rowstride(scaled.get()), quality);
}

sorvane::Result<std::string> encode_webp_rgba(std::string_view rgba, int side, float quality) {
  // The cast makes the product a size_t instead of an int; side 2 needs exactly 16 bytes.
  if (side <= 0 || rgba.size() != static_cast<std::size_t>(side) * side * 4) {
    return sorvane::err(std::string("Failed to encode WebP"));
  }
  return encode_webp(reinterpret_cast<const uint8_t*>(rgba.data()), side, side * 4, quality);
}

}  // namespace platform

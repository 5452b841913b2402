/*
 * Reads an image's size and format first, and only when it is too large decodes it scaled, encodes
 * it in memory and replaces the file. Everything that can fail before the final write works on
 * memory, so the original is still in place then.
 */
#include "platform/image_shrink.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/atomic_file.h"
#include "platform/gerror_text.h"
#include "platform/gobject_ptr.h"

namespace platform {

sorvane::Result<void> shrink_image_file(const std::filesystem::path& path, int max_side) {
  int width = 0, height = 0;
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
  if (!format) return sorvane::err("cannot read an image from " + path.string());
  // Comes before the check for a writable format, so a small enough image succeeds even if
  // gdk-pixbuf could not save its format.
  if (std::max(width, height) <= max_side) return sorvane::ok();
  gchar* name = gdk_pixbuf_format_get_name(format);
  // The format's name, such as "png", is also the type the saver below expects.
  const std::string type = name ? name : "";
  g_free(name);
  if (!gdk_pixbuf_format_is_writable(format)) return sorvane::err("cannot write images of the format " + type);

  GError* error = nullptr;
  std::unique_ptr<GdkPixbuf, ObjectUnref> image(
      gdk_pixbuf_new_from_file_at_scale(path.c_str(), max_side, max_side, TRUE, &error));
  if (!image) return sorvane::err(take_gerror_message(error, "cannot decode the image"));
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(image.get(), &buffer, &size, type.c_str(), &error, nullptr)) {
    return sorvane::err(take_gerror_message(error, "cannot encode the image"));
  }
  std::string bytes(buffer, size);
  g_free(buffer);
  return write_file_atomically(path, bytes);
}

}  // namespace platform

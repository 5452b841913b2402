#include "platform/image_info.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/gerror_text.h"
#include "platform/gobject_ptr.h"

namespace platform {

sorvane::Result<std::pair<std::uint32_t, std::uint32_t>> image_file_size(const std::filesystem::path& path) {
  int width = 0, height = 0;
  if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height) || width < 0 || height < 0) {
    return sorvane::err("cannot read an image size from " + path.string());
  }
  return std::pair<std::uint32_t, std::uint32_t>(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
}

bool decodes_as_image(const std::filesystem::path& path) {
  GError* error = nullptr;
  GPtr<GdkPixbuf> image(gdk_pixbuf_new_from_file(path.c_str(), &error));
  if (error) g_error_free(error);
  return image != nullptr;
}

}  // namespace platform

/*
 * Identifies images at three levels of cost: by comparing leading bytes, by having gdk-pixbuf read
 * the size, and by decoding the whole file. The byte check never calls the loader, so a match
 * tells only how the data starts, not that it decodes.
 */
#include "platform/image_info.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fstream>

#include "platform/gerror_text.h"
#include "platform/gobject_ptr.h"

namespace platform {

sorvane::Result<std::pair<std::uint32_t, std::uint32_t>> image_file_size(const std::filesystem::path& path) {
  int width = 0, height = 0;
  // Negative sizes are refused before the casts below, where -1 would turn into 4294967295.
  if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height) || width < 0 || height < 0) {
    return sorvane::err("cannot read an image size from " + path.string());
  }
  return std::pair<std::uint32_t, std::uint32_t>(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
}

bool decodes_as_image(const std::filesystem::path& path) {
  GError* error = nullptr;
  GPtr<GdkPixbuf> image(gdk_pixbuf_new_from_file(path.c_str(), &error));
  // Only yes or no is returned, but the error still has to be freed.
  if (error) g_error_free(error);
  return image != nullptr;
}

std::optional<PictureKind> picture_kind_of_bytes(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (bytes.starts_with("\x89PNG\r\n\x1a\n"sv)) return PictureKind::Png;
  if (bytes.starts_with("\xFF\xD8\xFF"sv)) return PictureKind::Jpeg;
  if (bytes.starts_with("GIF87a"sv) || bytes.starts_with("GIF89a"sv)) return PictureKind::Gif;
  // RIFF is a container that WAV uses too, so the form name at offset 8, after the four-byte
  // length, decides.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv) return PictureKind::Webp;
  // An icon directory: reserved 0, type 1, at least one image.
  if (bytes.size() >= 6 && bytes.starts_with("\0\0\1\0"sv) && (bytes[4] != 0 || bytes[5] != 0)) {
    return PictureKind::Ico;
  }
  return std::nullopt;
}

std::optional<PictureKind> picture_kind_of_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Twelve bytes cover the longest check, the WebP one.
  char head[12] = {};
  in.read(head, sizeof head);
  // Only the bytes really read are passed on, so the zero fill of a short file is not judged. A
  // file that does not open gives a count of 0, an empty view and no kind.
  return picture_kind_of_bytes(std::string_view(head, static_cast<std::size_t>(in.gcount())));
}

}  // namespace platform

#pragma once
// Pictures of files for the pages, and the information window of a path:
//
//   get_file_thumbnail       a PNG thumbnail of an image file whose longer
//                            side is `size`, as Base64 with "=" padding
//   get_quicklook_thumbnail  a PNG thumbnail of any file the desktop can
//                            picture (its thumbnail cache, its thumbnailers
//                            or the image loader: platform/thumbnails.h), the
//                            same way; null for a file none of them pictures
//   get_drag_icon_path       the path of a picture file to show while a row
//                            is dragged: a 128-pixel TIFF of an image (remade
//                            on every call), else the icon of its kind
//   get_icon_from_path       the desktop's icon of a path as an 80 x 80 PNG,
//                            Base64 without padding
//   get_info                 opens the file manager's properties window of
//                            the location (platform/file_manager.h), on a
//                            thread of its own
//
// They run on the main thread, where the page's calls arrive; failures are
// a null reply (or "success": false) with the printed lines below, never
// the common error reply. Their files lie in the private temporary folder:
// "vantrel_thumb_<pid>_<n>.png" and the folder "vantrel_ql_<n>" (n from
// PictureCaches::thumbnails) are removed before the reply; the pictures in
// "vantrel_icons" ("thumb_<hash>.tiff" and the kind icons) stay.
//
// Printed on standard output: "sips command failed to execute: <error>",
// "sips failed for <path>: <error>", "Failed to read thumbnail: <error>",
// "Failed to create temp dir: <error>", "Thumbnailer failed: <error>" (a
// thumbnailer whose program cannot be started),
// "Failed to open Get Info pane: <error>".
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "platform/icon_provider.h"
#include "platform/image_convert.h"

namespace files {

// Kind -> icon file of the drag pictures; for the process's life, never
// written to disk. Held only for a look-up or an insertion.
class DragIconCache {
 public:
  // The kind's file while it still exists.
  std::optional<std::filesystem::path> find(const std::string& kind) const;
  void store(const std::string& kind, const std::filesystem::path& path);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::filesystem::path, std::less<>> icons_;
};

// What the pictures keep for the process's life, made by the files'
// install (runtime::OwnedState): the drag icons, and the count that
// numbers the thumbnails so that no two share a temporary name (each takes
// the value before its increment).
struct PictureCaches {
  DragIconCache drag_icons;
  std::atomic<std::uint64_t> thumbnails{0};
};

struct FilePictures {
  platform::ImageConverter& converter;
  platform::IconProvider& icons;
  PictureCaches& caches;
  std::ostream* out = &std::cout;
};

// The program's converter and icons, over `caches`.
FilePictures program_file_pictures(PictureCaches& caches);

// h = h x 31 + b over the bytes of `text`, from 0, wrapping at 2^64.
std::uint64_t drag_path_hash(std::string_view text);

std::optional<std::string> get_file_thumbnail(const std::string& path, std::uint32_t size, const FilePictures& p);
std::optional<std::string> get_quicklook_thumbnail(const std::string& path, std::uint32_t size, const FilePictures& p);
std::optional<std::string> get_drag_icon_path(const std::string& file_path, const FilePictures& p);
// {"success": true, "icon_base64": ...} or {"success": false, "icon_base64": null}.
commands::args::GetIconFromPath::Reply get_icon_from_path(const std::string& path, const FilePictures& p);
void get_info(const std::string& location, const FilePictures& p);

void bind_file_picture_commands(commands::CommandRegistry& registry, FilePictures pictures);

}  // namespace files

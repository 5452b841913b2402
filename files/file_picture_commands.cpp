/*
 * Serves the pages' requests for pictures of files and for a file's information window. Each
 * function first refuses a path it cannot use, then has a converter, thumbnailer or icon source
 * from the platform produce the picture, and turns the result into Base64 or a path. Thumbnails
 * pass through numbered temporary names that are removed before the bytes are examined, while drag
 * pictures stay on disk because the reply is only their path. The thumbnail counter and the drag
 * icon cache, both reached through FilePictures, are the state that calls share. Binding copies
 * that struct into each handler, so what it refers to must outlive the registry.
 */
#include "files/file_picture_commands.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <fstream>
#include <iterator>
#include <utility>

#include "items/items.h"
#include "platform/file_manager.h"
#include "platform/image_png.h"
#include "platform/named_thread.h"
#include "platform/paths.h"
#include "platform/thumbnails.h"
#include "sorvane-common/base64.h"
#include "sorvane-common/debug_text.h"

namespace fs = std::filesystem;

namespace files {
namespace {

// get_file_thumbnail: the whole path's lower-cased text ends with one of
// these (no dot needed). get_drag_icon_path: the extension is one of the
// others. The lists differ: "avif" only in the second.
constexpr std::array<std::string_view, 10> kThumbnailEndings = {"jpg",  "jpeg", "png", "webp", "heic",
                                                                "heif", "tiff", "tif", "bmp",  "gif"};
constexpr std::array<std::string_view, 11> kDragImageExtensions = {"png", "jpg",  "jpeg", "gif",  "tif", "tiff",
                                                                   "bmp", "webp", "avif", "heic", "heif"};
constexpr int kDragImageSide = 128;
constexpr int kIconSide = 80;

// Follows links, so a link whose target is gone gives false. A folder passes: the callers check
// for existence only, not for a regular file.
bool metadata_readable(const std::string& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && fs::exists(status);
}

// An empty file gives an empty string, not an error; only a file that does not open or read is
// one.
sorvane::Result<std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return sorvane::err("cannot open " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return sorvane::err("cannot read " + path.string());
  return bytes;
}

// Base64 pads the last group with at most two "=": 4 bytes encode to 8 characters ending in "==",
// of which 6 remain here.
std::string unpadded_base64(std::string_view bytes) {
  std::string text = sorvane::base64_encode(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

// Takes a file or a whole folder, and a path that is already gone is no error. Clean-up that fails
// must not change the reply, so the error is dropped.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// A path on Linux is arbitrary bytes, but a reply is JSON text, which must be UTF-8. Replacing the
// bad bytes would name a different file, so such a path gives nothing.
std::optional<std::string> utf8_path(const fs::path& path) {
  std::string text = path.string();
  if (!sorvane::is_valid_utf8(text)) return std::nullopt;
  return text;
}

// Goes round the drag icon cache: it serves images that could not be converted, and those are
// tried again on the next call.
std::optional<std::string> kind_icon(const fs::path& path, const FilePictures& p) {
  auto icon = items::file_icon_path(path, items::file_item_kind(path), p.icons);
  return icon ? utf8_path(*icon) : std::nullopt;
}

}  // namespace

std::optional<fs::path> DragIconCache::find(const std::string& kind) const {
  std::optional<fs::path> found;
  {
    // The path is copied out under the lock and the disk is asked after it is released, so a slow
    // disk does not hold up other callers.
    std::lock_guard lock(mutex_);
    auto it = icons_.find(kind);
    if (it == icons_.end()) return std::nullopt;
    found = it->second;
  }
  std::error_code ec;
  // The stale entry stays in the map; the caller makes the icon anew and store() overwrites it.
  if (!fs::exists(*found, ec)) return std::nullopt;
  return found;
}

void DragIconCache::store(const std::string& kind, const fs::path& path) {
  std::lock_guard lock(mutex_);
  // Assignment, not insert: an entry whose file has vanished must take the new path.
  icons_[kind] = path;
}

FilePictures program_file_pictures(PictureCaches& caches) {
  return FilePictures{platform::system_image_converter(), platform::desktop_icons(), caches};
}

std::uint64_t drag_path_hash(std::string_view text) {
  std::uint64_t h = 0;
  // The loop variable is unsigned so that bytes from 0x80 up add 128 to 255 and not a negative
  // number. "ab" gives 97 x 31 + 98 = 3105.
  for (unsigned char b : text) h = h * 31 + b;
  return h;
}

std::optional<std::string> get_file_thumbnail(const std::string& path, std::uint32_t size, const FilePictures& p) {
  if (!metadata_readable(path)) return std::nullopt;
  // The lossy, lower-cased text serves the comparison alone; the converter gets the path as it
  // came.
  const std::string lowered = items::lower_cased(items::utf8_lossy(path));
  if (std::none_of(kThumbnailEndings.begin(), kThumbnailEndings.end(),
                   [&](std::string_view end) { return lowered.ends_with(end); })) {
    return std::nullopt;
  }
  // Taken after the checks, so a refused path uses up no number. Relaxed order is enough: the
  // number only has to be unique and guards no other data.
  const std::uint64_t n = p.caches.thumbnails.fetch_add(1, std::memory_order_relaxed);
  auto temp = platform::paths().private_temp_dir();
  if (!temp) {
    *p.out << "sips command failed to execute: " << temp.error() << std::endl;
    return std::nullopt;
  }
  const fs::path output = *temp / ("vantrel_thumb_" + std::to_string(::getpid()) + "_" + std::to_string(n) + ".png");
  // Sizes above INT_MAX are cut to it, since the plain cast would turn 4294967295 into -1.
  const int side = static_cast<int>(std::min<std::uint32_t>(size, INT_MAX));
  if (auto made = p.converter.convert({path, output, platform::ImageFormat::Png, side}); !made) {
    *p.out << "sips failed for " << path << ": " << items::utf8_lossy(made.error()) << std::endl;
    // A converter that failed midway may have left part of a file.
    remove_quietly(output);
    return std::nullopt;
  }
  auto bytes = read_bytes(output);
  // Removed before the result is looked at, so a failed read leaves no file either.
  remove_quietly(output);
  if (!bytes) {
    *p.out << "Failed to read thumbnail: " << bytes.error() << std::endl;
    return std::nullopt;
  }
  return sorvane::base64_encode(*bytes);
}

std::optional<std::string> get_quicklook_thumbnail(const std::string& path, std::uint32_t size, const FilePictures& p) {
  if (!metadata_readable(path)) return std::nullopt;
  const std::uint64_t n = p.caches.thumbnails.fetch_add(1, std::memory_order_relaxed);
  auto temp = platform::paths().private_temp_dir();
  if (!temp) {
    *p.out << "Failed to create temp dir: " << temp.error() << std::endl;
    return std::nullopt;
  }
  // A folder for each call lets the output keep the file's own name without meeting another
  // call's.
  const fs::path work = *temp / ("vantrel_ql_" + std::to_string(n));
  if (auto made = platform::ensure_private_folder(work); !made) {
    *p.out << "Failed to create temp dir: " << made.error() << std::endl;
    return std::nullopt;
  }
  // The full name is kept and ".png" added: "my report.pdf" becomes "my report.pdf.png".
  const fs::path output = work / (fs::path(path).filename().string() + ".png");
  auto made = platform::make_thumbnail({.input = path, .output = output, .size = size});
  if (!made) {
    *p.out << "Thumbnailer failed: " << made.error() << std::endl;
    remove_quietly(work);
    return std::nullopt;
  }
  // The other outcomes mean that no picture was made; that is an ordinary null reply and prints
  // nothing.
  if (*made != platform::ThumbnailOutcome::Written) {
    remove_quietly(work);
    return std::nullopt;
  }
  auto png = read_bytes(output);
  remove_quietly(work);
  if (!png) return std::nullopt;
  return sorvane::base64_encode(*png);
}

std::optional<std::string> get_drag_icon_path(const std::string& file_path, const FilePictures& p) {
  std::error_code ec;
  // Resolves links and "..", and fails for a path that does not exist. Extension, hash and kind
  // below are therefore those of the real file: "link.png" pointing to "Photo.AVIF" counts as
  // avif.
  const fs::path canonical = fs::canonical(file_path, ec);
  if (ec) return std::nullopt;
  // extension() includes the dot, which substr(1) drops; on an empty extension substr(1) would
  // throw, hence the test before it.
  const std::string extension = canonical.has_extension()
                                    ? items::lower_cased(items::utf8_lossy(canonical.extension().string().substr(1)))
                                    : std::string();
  const bool image =
      std::find(kDragImageExtensions.begin(), kDragImageExtensions.end(), extension) != kDragImageExtensions.end();
  if (image) {
    // Without the folder the picture cannot be written: the kind icon,
    // which needs it too, gives nothing.
    auto folder = items::icon_cache_folder();
    if (!folder) return kind_icon(canonical, p);
    const fs::path output = *folder / ("thumb_" + std::to_string(drag_path_hash(canonical.string())) + ".tiff");
    // Checked before converting, so no file is written whose path could not be sent.
    if (!utf8_path(canonical) || !utf8_path(output)) return std::nullopt;
    if (!p.converter.convert({canonical, output, platform::ImageFormat::Tiff, kDragImageSide})) {
      return kind_icon(canonical, p);
    }
    return utf8_path(output);
  }
  const std::string kind = items::file_item_kind(canonical);
  if (auto cached = p.caches.drag_icons.find(kind)) return utf8_path(*cached);
  auto icon = items::file_icon_path(canonical, kind, p.icons);
  if (!icon) return std::nullopt;
  // Only a success is stored, so a kind without an icon is asked for again next time.
  p.caches.drag_icons.store(kind, *icon);
  return utf8_path(*icon);
}

commands::args::GetIconFromPath::Reply get_icon_from_path(const std::string& path, const FilePictures& p) {
  const commands::replies::GetIconFromPathReply2 failed;
  auto rgba = p.icons.icon_rgba(path, kIconSide);
  if (!rgba) return failed;
  auto png = platform::encode_png_rgba(*rgba, kIconSide, kIconSide);
  if (!png) return failed;
  return commands::replies::GetIconFromPathReply{.icon_base64 = unpadded_base64(*png)};
}

void get_info(const std::string& location, const FilePictures&) {
  // The file manager may first have to start: the call waits on a thread of
  // its own, never on the page's.
  auto started = platform::start_thread({.name = "get-info"}, [location] {
    if (auto shown = platform::show_item_properties(location); !shown)
      std::cout << "Failed to open Get Info pane: " << shown.error() << std::endl;
  });
  if (!started) std::cout << "Failed to open Get Info pane: " << started.error() << std::endl;
}

void bind_file_picture_commands(commands::CommandRegistry& registry, FilePictures pictures) {
  registry.bind<commands::args::GetFileThumbnail>([pictures](const commands::args::GetFileThumbnail& args) {
    return get_file_thumbnail(args.path, args.size, pictures);
  });
  registry.bind<commands::args::GetQuicklookThumbnail>([pictures](const commands::args::GetQuicklookThumbnail& args) {
    return get_quicklook_thumbnail(args.path, args.size, pictures);
  });
  registry.bind<commands::args::GetDragIconPath>(
      [pictures](const commands::args::GetDragIconPath& args) { return get_drag_icon_path(args.file_path, pictures); });
  registry.bind<commands::args::GetIconFromPath>(
      [pictures](const commands::args::GetIconFromPath& args) { return get_icon_from_path(args.path, pictures); });
  registry.bind<commands::args::GetInfo>([pictures](commands::args::GetInfo args) {
    // The null reply means only that the request was taken; whether the window opened is known
    // later, on the thread.
    get_info(args.location, pictures);
    return commands::Null{};
  });
}

}  // namespace files

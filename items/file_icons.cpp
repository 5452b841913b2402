/*
 * Maps a path to a kind, and a kind to the path of a cached TIFF. A lookup settles the folder and
 * file name first, and asks the icon provider for pixels only when that file does not exist. The
 * path's own icon and the generic one go through the same writer, so a failed encoding or write of
 * the first also leads to the generic attempt.
 */
#include "items/file_icons.h"

#include "items/name_derivations.h"
#include "platform/atomic_file.h"
#include "platform/image_tiff.h"
#include "platform/paths.h"
#include "sorvane-common/debug_text.h"

namespace fs = std::filesystem;

namespace items {
namespace {

// False covers a missing picture, a failed encoding and a failed write alike.
bool write_tiff_icon(const fs::path& target, const std::optional<std::string>& rgba) {
  if (!rgba || rgba->empty()) return false;
  auto tiff = platform::encode_tiff_rgba(*rgba, kFileIconSide, kFileIconSide);
  return tiff && !tiff->empty() && platform::write_file_atomically(target, *tiff, 0600);
}

}  // namespace

std::string file_item_kind(const fs::path& path) {
  std::error_code ec;
  const std::string extension = path.extension().string();
  // With an error code the check returns false instead of throwing, so a missing path is judged by
  // its extension.
  if (fs::is_directory(path, ec)) return extension == ".app" ? "app:" + utf8_lossy(path.string()) : "dir";
  // extension() is empty for a name without a dot after its first character.
  if (extension.empty()) return "unknown";
  // Drops the leading dot: "archive.tar.GZ" has the extension ".GZ" and gives "gz".
  return lower_cased(utf8_lossy(std::string_view(extension).substr(1)));
}

sorvane::Result<fs::path> icon_cache_folder() {
  SORVANE_ASSIGN_OR_RETURN(const fs::path temp, platform::paths().private_temp_dir());
  const fs::path folder = temp / "vantrel_icons";
  SORVANE_TRY(platform::ensure_private_folder(folder));
  return folder;
}

std::string icon_file_name(std::string_view kind) { return replace_non_alphanumeric(kind, '-', '_') + ".tiff"; }

std::optional<fs::path> file_icon_path(const fs::path& path, std::string_view kind, platform::IconProvider& icons) {
  if (!sorvane::is_valid_utf8(path.string())) return std::nullopt;
  // Without the folder no file can be written, the generic one neither.
  auto folder = icon_cache_folder();
  if (!folder) return std::nullopt;
  const fs::path cached = *folder / icon_file_name(kind);
  std::error_code ec;
  // A generic icon stored under this name counts too, so a kind that once fell back keeps it.
  if (fs::exists(cached, ec)) return cached;
  if (write_tiff_icon(cached, icons.icon_rgba(path.string(), kFileIconSide))) return cached;
  return convert_generic_icon(cached, icons);
}

std::optional<fs::path> convert_generic_icon(const fs::path& target, platform::IconProvider& icons) {
  if (!sorvane::is_valid_utf8(target.string())) return std::nullopt;
  if (!write_tiff_icon(target, icons.named_icon_rgba(kGenericIconName, kFileIconSide))) return std::nullopt;
  return target;
}

}  // namespace items

#pragma once
// The picture the desktop shows for a file or folder: its content type
// (from the file, else guessed from the name) looked up in the icon theme,
// drawn as straight-alpha RGBA of `side` x `side` pixels, rows of side x 4
// bytes. The icon theme belongs to the main thread: the lookup runs there,
// posted and waited for when asked from another thread, so a caller that
// keeps the main thread waiting must not ask from elsewhere.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sorvane-common/result.h"

namespace platform {

// The largest image file picture_rgba reads: an application's picture is
// small, and a file of many megabytes is a mistake, not an icon.
inline constexpr std::uintmax_t kMaxPictureBytes = 4u << 20;

class IconProvider {
 public:
  virtual ~IconProvider() = default;
  // Nothing when the path is empty or holds a NUL, when no display is open,
  // or when the theme has no picture for the type.
  virtual std::optional<std::string> icon_rgba(std::string_view path, int side) = 0;
  // The theme's icon of that name ("text-x-generic"), drawn the same way;
  // nothing when the theme has none or no display is open.
  virtual std::optional<std::string> named_icon_rgba(std::string_view name, int side) = 0;
  // The picture an image file holds (an application's Icon given as a
  // path), drawn the same way; why not when the path is not a regular file,
  // is over kMaxPictureBytes or is no image the loaders read. Any thread:
  // nothing here touches the icon theme.
  virtual sorvane::Result<std::string> picture_rgba(std::string_view path, int side) = 0;
};

// The desktop's icons (GIO content types and the GTK icon theme).
IconProvider& desktop_icons();

}  // namespace platform

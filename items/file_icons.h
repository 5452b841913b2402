#pragma once
// Pictures for file and folder rows that are not thumbnailed.
//
// A row's kind: "dir" for a folder, "app:<path>" for a folder whose
// extension is exactly "app" (an application bundle), otherwise the path's
// extension in lower case ("unknown" without one: ".bashrc", "Makefile").
//
// One 32 x 32 TIFF icon per kind lives in "vantrel_icons" of the private
// temporary folder, named after the kind with every character that is not a
// letter, a number or "-" replaced by "_" (pdf.tiff, dir.tiff,
// app__Applications_Safari_app.tiff), so every file of a kind shares one
// picture: after the first, asking costs one stat. A cached file is never
// refreshed. Files are written under a temporary name and renamed into
// place. When the desktop has no icon for a path, the theme's generic file
// icon stands in.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/icon_provider.h"
#include "sorvane-common/result.h"

namespace items {

inline constexpr int kFileIconSide = 32;
inline constexpr std::string_view kGenericIconName = "text-x-generic";

// The kind of a path (folders followed through links); non-UTF-8 bytes of
// the path become U+FFFD.
std::string file_item_kind(const std::filesystem::path& path);

// "vantrel_icons" in the private temporary folder, made (mode 0700) when
// missing.
sorvane::Result<std::filesystem::path> icon_cache_folder();

// The cache file's name of a kind: "pdf.tiff".
std::string icon_file_name(std::string_view kind);

// The kind's cache file, drawn from the desktop's icon of `path` when it
// does not exist yet, else from the generic icon. Nothing when the path is
// not UTF-8 or no file can be written.
std::optional<std::filesystem::path> file_icon_path(const std::filesystem::path& path, std::string_view kind,
                                                    platform::IconProvider& icons = platform::desktop_icons());

// Writes the generic file icon as a 32 x 32 TIFF to `target`; the target,
// or nothing when it is not UTF-8, the theme has no such icon or the write
// fails.
std::optional<std::filesystem::path> convert_generic_icon(const std::filesystem::path& target,
                                                          platform::IconProvider& icons = platform::desktop_icons());

}  // namespace items

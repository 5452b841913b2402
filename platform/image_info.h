#pragma once
// What an image file is, read through the system's image loader. Safe off
// the main thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "sorvane-common/result.h"

namespace platform {

// The pixel width and height from the file's header (the pixels are not
// decoded). Fails when the loader knows no format for the file.
sorvane::Result<std::pair<std::uint32_t, std::uint32_t>> image_file_size(const std::filesystem::path& path);

// Whether the whole file decodes as an image.
bool decodes_as_image(const std::filesystem::path& path);

// The picture formats told by their first bytes (no decoding): a file that
// starts like one of these is taken as a picture where a user or another
// site hands us a file to keep and show.
enum class PictureKind { Png, Jpeg, Gif, Webp, Ico };
std::optional<PictureKind> picture_kind_of_bytes(std::string_view leading_bytes);
// The same for the file's first bytes; none when it cannot be read.
std::optional<PictureKind> picture_kind_of_file(const std::filesystem::path& path);

}  // namespace platform

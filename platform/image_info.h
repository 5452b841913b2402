#pragma once
// What an image file is, read through the system's image loader. Safe off
// the main thread.
#include <cstdint>
#include <filesystem>
#include <utility>

#include "sorvane-common/result.h"

namespace platform {

// The pixel width and height from the file's header (the pixels are not
// decoded). Fails when the loader knows no format for the file.
sorvane::Result<std::pair<std::uint32_t, std::uint32_t>> image_file_size(const std::filesystem::path& path);

// Whether the whole file decodes as an image.
bool decodes_as_image(const std::filesystem::path& path);

}  // namespace platform

#pragma once
// PNG bytes through the system's image library. Safe off the main thread.
#include <filesystem>
#include <string>
#include <string_view>

#include "sorvane-common/result.h"

namespace platform {

// An image file (any format the loader reads) as PNG. Fails with the
// loader's message when the file cannot be read or is no image, or when the
// encoder refuses.
sorvane::Result<std::string> png_of_image_file(const std::filesystem::path& path);

// A `width` x `height` straight-alpha RGBA picture (rows of width x 4 bytes)
// as PNG. "Failed to encode PNG" when the size does not match or the
// encoder refuses.
sorvane::Result<std::string> encode_png_rgba(std::string_view rgba, int width, int height);

}  // namespace platform

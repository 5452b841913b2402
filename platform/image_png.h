#pragma once
// An image file as PNG bytes, through the system's image loader (any format
// it reads). Safe off the main thread.
#include <filesystem>
#include <string>

#include "sorvane-common/result.h"

namespace platform {

// Fails with the loader's message when the file cannot be read or is no
// image, or when the encoder refuses.
sorvane::Result<std::string> png_of_image_file(const std::filesystem::path& path);

}  // namespace platform

#pragma once
// Shrinking an image file in place, in its own format, so that its longer
// side is at most a given number of pixels (proportions kept; an image
// within the limit is left as it is). The file is replaced whole through
// the atomic writer, so a failure leaves it untouched.
#include <filesystem>

#include "sorvane-common/result.h"

namespace platform {

// Fails with the image loader's reason when the file is no image it reads,
// or when its format cannot be written back.
sorvane::Result<void> shrink_image_file(const std::filesystem::path& path, int max_side);

}  // namespace platform

#pragma once
// TIFF pictures written with libtiff: one image, RGB with an unassociated
// alpha channel, 8 bits per sample, interleaved, uncompressed, one strip.
#include <string>
#include <string_view>

#include "sorvane-common/result.h"

namespace platform {

// The TIFF bytes of a `width` x `height` straight-alpha RGBA picture whose
// rows are width x 4 bytes. "Failed to encode TIFF" when the size does not
// match or libtiff refuses.
sorvane::Result<std::string> encode_tiff_rgba(std::string_view rgba, int width, int height);

}  // namespace platform

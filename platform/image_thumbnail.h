#pragma once
// Small pictures from image files held in memory: the image (any format the
// system's image loader reads; PNG and JPEG at least) drawn so that it fills
// a square bitmap with an alpha channel (stretched when it is not square),
// then encoded as lossy WebP. Safe off the main thread.
#include <string>
#include <string_view>

#include "sorvane-common/result.h"

namespace platform {

// The WebP bytes of `image` drawn into a `side` x `side` RGBA bitmap,
// encoded at `quality` (0-100). Fails with "Failed to decode image: ..."
// when the bytes are no image the loader reads, or "Failed to encode WebP"
// when the encoder refuses.
sorvane::Result<std::string> webp_thumbnail(std::string_view image, int side, float quality);

// WebP bytes (lossy at `quality`, the encoder's default preset, alpha
// compressed) of a `side` x `side` straight-alpha RGBA picture whose rows
// are side x 4 bytes. "Failed to encode WebP" when the size does not match
// or the encoder refuses.
sorvane::Result<std::string> encode_webp_rgba(std::string_view rgba, int side, float quality);

}  // namespace platform

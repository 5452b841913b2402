#pragma once
// TIFF pictures written with libtiff: one image, RGB with an unassociated
// alpha channel, 8 bits per sample, interleaved, uncompressed, one strip.
// The writer is in a library of its own (loadable_library.h), opened at the
// first picture written: libtiff and its codecs are not loaded at start.
#include <string>
#include <string_view>

#include "sorvane-common/result.h"

namespace platform {

// The TIFF bytes of a `width` x `height` straight-alpha RGBA picture whose
// rows are width x 4 bytes. "Failed to encode TIFF" when the size does not
// match or libtiff refuses; without the library, an error that names the
// loader's reason.
sorvane::Result<std::string> encode_tiff_rgba(std::string_view rgba, int width, int height);

inline constexpr const char* kTiffWriterLibrary = "libvantrel-tiff.so";
inline constexpr const char* kTiffWriterEntry = "vantrel_tiff_writer";

// The library's table.
struct TiffWriter {
  sorvane::Result<std::string> (*encode_rgba)(std::string_view rgba, int width, int height);
};

}  // namespace platform

/*
 * Forwards the pixels to an encoder reached through a table in a separately opened library, and
 * turns a failed opening into an ordinary error result.
 */
#include "platform/image_tiff.h"

#include "platform/loadable_library.h"

namespace platform {

sorvane::Result<std::string> encode_tiff_rgba(std::string_view rgba, int width, int height) {
  auto writer = open_loadable<TiffWriter>(kTiffWriterLibrary, kTiffWriterEntry);
  if (!writer) return sorvane::err("Failed to encode TIFF: " + writer.error());
  return (*writer)->encode_rgba(rgba, width, height);
}

}  // namespace platform

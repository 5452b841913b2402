/*
 * Encodes RGBA pixels as an uncompressed TIFF held in memory. libtiff expects a file, so the
 * callbacks here give it read, write, seek and size over a MemoryFile, whose string becomes the
 * result. The encoder checks the dimensions, sets the tags, writes the rows from top to bottom and
 * closes the handle before taking the bytes. Every failure gives the same error text.
 */
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "platform/image_tiff.h"

namespace platform {
namespace {

// The file libtiff writes into: a growing string with a position.
struct MemoryFile {
  std::string bytes;
  toff_t at = 0;
};

tmsize_t read_proc(thandle_t handle, void* out, tmsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  // At or past the end this reads nothing, which also keeps the subtraction below from wrapping.
  if (file->at >= file->bytes.size() || size <= 0) return 0;
  const auto n = std::min<std::size_t>(static_cast<std::size_t>(size), file->bytes.size() - file->at);
  std::memcpy(out, file->bytes.data() + file->at, n);
  file->at += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t write_proc(thandle_t handle, void* in, tmsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (size < 0) return -1;
  const auto n = static_cast<std::size_t>(size);
  // Writing after a seek past the end fills the gap with zeros: with 8 bytes held and the position
  // at 10, 4 bytes grow the string to 14.
  if (file->bytes.size() < file->at + n) file->bytes.resize(file->at + n);
  std::memcpy(file->bytes.data() + file->at, in, n);
  file->at += n;
  return size;
}

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  switch (whence) {
    case SEEK_SET: file->at = offset; break;
    case SEEK_CUR: file->at += offset; break;
    // The position may land beyond the end; the string grows only when something is written there.
    case SEEK_END: file->at = file->bytes.size() + offset; break;
    default: return static_cast<toff_t>(-1);
  }
  return file->at;
}

// Nothing to release: the MemoryFile belongs to the encoder, which still needs its bytes after the
// close.
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
// Zero tells libtiff that the file cannot be mapped, so it uses the read and seek callbacks
// instead.
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

sorvane::Err<std::string> refused() { return sorvane::err(std::string("Failed to encode TIFF")); }

sorvane::Result<std::string> libtiff_encode_rgba(std::string_view rgba, int width, int height) {
  // The pixels must fill the image exactly, as the row copies below rely on it: 2 by 3 needs 24
  // bytes.
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4) return refused();
  MemoryFile file;
  TIFF* tiff = TIFFClientOpen("memory", "w", &file, read_proc, write_proc, seek_proc, close_proc, size_proc, map_proc,
                              unmap_proc);
  if (!tiff) return refused();
  // Marks the fourth sample as alpha that is not premultiplied into the colours.
  const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
  // The chain stops at the first refused tag, and no row is then written. Rows per strip equals
  // the height, so the image is one strip.
  bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width)) &&
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height)) &&
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4) && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) &&
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra) &&
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
            TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  std::string line(row, '\0');
  for (int y = 0; ok && y < height; ++y) {
    // libtiff may change the buffer it is given (byte swapping), so each row
    // goes through a copy.
    std::memcpy(line.data(), rgba.data() + row * y, row);
    ok = TIFFWriteScanline(tiff, line.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  ok = ok && TIFFWriteDirectory(tiff);
  // Closed on failure too, and before the bytes are moved out, since closing can still write
  // through the callbacks.
  TIFFClose(tiff);
  if (!ok) return refused();
  return std::move(file.bytes);
}

}  // namespace
}  // namespace platform

// The library's one exported name: the rest is built hidden.
extern "C" __attribute__((visibility("default"))) const platform::TiffWriter* vantrel_tiff_writer() {
  static const platform::TiffWriter writer{platform::libtiff_encode_rgba};
  return &writer;
}

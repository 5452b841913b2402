/*
 * Moves fixed-width integers between host values and bytes, with one template each for reading a
 * cursor, appending to a vector and writing to a Writer. The public functions only fix the width.
 * Copying the host's own bytes is enough because the header refuses to compile on a big-endian
 * host.
 */
#include "sorvane-common/little_endian.h"

namespace sorvane {

namespace {

// The size check comes first, so a failed read leaves the cursor alone: a u32 takes 4 of 6 bytes
// and leaves 2, but fails on 3.
template <class T>
IoResult<T> read_le(std::span<const uint8_t>& cursor) {
  if (cursor.size() < sizeof(T)) return err(IoError::unexpected_eof());
  T v;
  // Copied, not cast, since the cursor may stand at an unaligned address.
  std::memcpy(&v, cursor.data(), sizeof v);
  cursor = cursor.subspan(sizeof(T));
  return v;
}

template <class T>
void append_le(T v, std::vector<uint8_t>& out) {
  uint8_t buf[sizeof(T)];
  std::memcpy(buf, &v, sizeof v);
  out.insert(out.end(), buf, buf + sizeof(T));
}

template <class T>
IoResult<void> write_le(T v, Writer& out) {
  uint8_t buf[sizeof(T)];
  std::memcpy(buf, &v, sizeof v);
  return out.write_all(std::span<const uint8_t>(buf, sizeof(T)));
}

}  // namespace

IoResult<uint8_t> read_u8(std::span<const uint8_t>& cursor) { return read_le<uint8_t>(cursor); }
IoResult<uint16_t> read_u16(std::span<const uint8_t>& cursor) { return read_le<uint16_t>(cursor); }
IoResult<uint32_t> read_u32(std::span<const uint8_t>& cursor) { return read_le<uint32_t>(cursor); }
IoResult<uint64_t> read_u64(std::span<const uint8_t>& cursor) { return read_le<uint64_t>(cursor); }

void write_u16(uint16_t v, std::vector<uint8_t>& out) { append_le(v, out); }
void write_u32(uint32_t v, std::vector<uint8_t>& out) { append_le(v, out); }
void write_u64(uint64_t v, std::vector<uint8_t>& out) { append_le(v, out); }
IoResult<void> write_u8(uint8_t v, Writer& out) { return write_le(v, out); }
IoResult<void> write_u16(uint16_t v, Writer& out) { return write_le(v, out); }
IoResult<void> write_u32(uint32_t v, Writer& out) { return write_le(v, out); }
IoResult<void> write_u64(uint64_t v, Writer& out) { return write_le(v, out); }

}  // namespace sorvane

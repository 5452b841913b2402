#pragma once
// Fixed-width little-endian integers.
//
// Index files store u16, u32 and u64 as 2, 4 and 8 bytes, least significant
// byte first, back to back with their neighbours. `load_*`/`store_*` work on
// raw pointers (the caller has checked the bounds); `read_*` take the value
// from the front of a cursor (the remaining bytes, advanced past the value)
// and fail with kind UnexpectedEof, "failed to fill whole buffer", when too
// few bytes are left (the cursor is then unchanged); `write_*` append.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "sorvane-common/io_result.h"
#include "sorvane-common/writer.h"

namespace sorvane {

static_assert(std::endian::native == std::endian::little, "the engine assumes a little-endian host");

inline uint16_t load_u16_le(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint32_t load_u32_le(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint64_t load_u64_le(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store_u16_le(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }
inline void store_u32_le(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
inline void store_u64_le(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

IoResult<uint8_t> read_u8(std::span<const uint8_t>& cursor);
IoResult<uint16_t> read_u16(std::span<const uint8_t>& cursor);
IoResult<uint32_t> read_u32(std::span<const uint8_t>& cursor);
IoResult<uint64_t> read_u64(std::span<const uint8_t>& cursor);

inline void write_u8(uint8_t v, std::vector<uint8_t>& out) { out.push_back(v); }
void write_u16(uint16_t v, std::vector<uint8_t>& out);
void write_u32(uint32_t v, std::vector<uint8_t>& out);
void write_u64(uint64_t v, std::vector<uint8_t>& out);
IoResult<void> write_u8(uint8_t v, Writer& out);
IoResult<void> write_u16(uint16_t v, Writer& out);
IoResult<void> write_u32(uint32_t v, Writer& out);
IoResult<void> write_u64(uint64_t v, Writer& out);

}  // namespace sorvane

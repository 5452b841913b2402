#pragma once
// VInt: the engine's variable-length unsigned integer (not LEB128).
//
// The value is cut into 7-bit groups, least significant first, one group per
// byte in bits 0-6. Bit 7 is clear on every byte but the LAST, which has it
// set. A u64 takes 1 to 10 bytes (10 from 2^63 on, the tenth byte then 0x81):
//   0 -> 80   127 -> FF   128 -> 00 81   300 -> 2C 82
//   2^64-1 -> 7F 7F 7F 7F 7F 7F 7F 7F 7F 81
// WideVInt is the same rule for a u128 (1 to 19 bytes).
//
// Readers take the value from the front of a cursor (the remaining bytes)
// and advance it past the encoding. Data that ends before a stop bit fails
// with kind InvalidData, "Reach end of buffer while reading VInt", and the
// cursor is left at the end. An encoding longer than the type allows (more
// than 10 bytes, or a tenth byte above 1; for WideVInt more than 19 bytes or
// a 19th above 3) would shift bits past the top of the value: it is refused
// as invalid data too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sorvane-common/io_result.h"
#include "sorvane-common/writer.h"

namespace sorvane {

using u128 = unsigned __int128;

inline constexpr size_t kMaxVIntBytes = 10;
inline constexpr size_t kMaxWideVIntBytes = 19;

// Encodes into buf and returns the number of bytes used (1-10).
inline size_t encode_vint(uint64_t value, std::array<uint8_t, kMaxVIntBytes>& buf) {
  size_t n = 0;
  while (value >= 128) {
    buf[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  }
  buf[n++] = static_cast<uint8_t>(value | 0x80);
  return n;
}

inline size_t vint_byte_count(uint64_t value) {
  size_t n = 1;
  while (value >= 128) {
    value >>= 7;
    ++n;
  }
  return n;
}

// One-byte values (below 128, most deltas and counts) are written and read
// inline; the rest goes through the out-of-line forms.
void write_multibyte_vint(uint64_t value, std::vector<uint8_t>& out);
inline void write_vint(uint64_t value, std::vector<uint8_t>& out) {
  if (value < 128) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    return;
  }
  write_multibyte_vint(value, out);
}
IoResult<void> write_vint(uint64_t value, Writer& out);
void write_wide_vint(u128 value, std::vector<uint8_t>& out);
IoResult<void> write_wide_vint(u128 value, Writer& out);

IoResult<uint64_t> read_vint(std::span<const uint8_t>& cursor);
IoResult<u128> read_wide_vint(std::span<const uint8_t>& cursor);

// 32-bit VInt of at most 5 bytes whose value fits in 32 bits.
// `read_u32_vint` is for buffers the engine itself wrote in memory: a
// truncated or over-long encoding there means the process's own memory is
// corrupt, and it stops with "Corrupted data. Invalid VInt 32".
// `read_u32_vint_checked` is the form for file contents: the same faults
// are an InvalidData error with that text.
uint32_t read_multibyte_u32_vint(std::span<const uint8_t>& cursor);
inline uint32_t read_u32_vint(std::span<const uint8_t>& cursor) {
  if (!cursor.empty() && (cursor[0] & 0x80)) {
    const uint32_t v = cursor[0] & 0x7F;
    cursor = cursor.subspan(1);
    return v;
  }
  return read_multibyte_u32_vint(cursor);
}
IoResult<uint32_t> read_u32_vint_checked(std::span<const uint8_t>& cursor);

}  // namespace sorvane

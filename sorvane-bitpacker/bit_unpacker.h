#pragma once
// Reading bit-packed streams (layout in bit_packer.h).
//
// A BitUnpacker is a width and its mask, copied freely. `get` reads value idx
// with one unaligned little-endian 8-byte load, a shift and a mask; only
// values in the last 8 bytes of a stream take a zero-filled copy, so streams
// need no padding. Positions are derived by callers from the row counts
// stored with the stream; a position past the data is a programming error.
//
// `get_ids_for_value_range` turns a position range into the positions whose
// value lies in [lo, hi]. For widths up to 32 it decodes 32 values per step
// into the output vector itself and compacts it in place, so it allocates
// at most once (when the output grows).

#include <cstdint>
#include <span>
#include <vector>

#include "sorvane-common/little_endian.h"

namespace sorvane {

class BitUnpacker {
 public:
  // Stops with "assertion failed: num_bits <= 7 * 8 || num_bits == 64" for
  // widths 57..63 (a width read from a file is checked by its reader first).
  explicit BitUnpacker(uint8_t num_bits);

  uint8_t num_bits() const { return num_bits_; }
  uint64_t mask() const { return mask_; }

  uint64_t get(uint32_t idx, std::span<const uint8_t> data) const {
    if (num_bits_ == 0) return 0;
    const uint64_t addr_bits = static_cast<uint64_t>(idx) * num_bits_;
    const uint64_t addr = addr_bits >> 3;
    const uint32_t shift = static_cast<uint32_t>(addr_bits & 7);
    if (addr + 8 <= data.size()) return (load_u64_le(data.data() + addr) >> shift) & mask_;
    return get_slow(addr, shift, data);
  }

  // Replaces `output` with every position p in [start, end), increasing,
  // whose value v satisfies lo <= v <= hi. For widths up to 32 the stream
  // must cover the range (ceil(end * w / 8) bytes), else the process stops
  // with "Requested index is out of bounds.".
  void get_ids_for_value_range(uint64_t lo, uint64_t hi, uint32_t start, uint32_t end, std::span<const uint8_t> data,
                               std::vector<uint32_t>& output) const;

 private:
  uint64_t get_slow(uint64_t addr, uint32_t shift, std::span<const uint8_t> data) const;

  uint8_t num_bits_;
  uint64_t mask_;
};

}  // namespace sorvane

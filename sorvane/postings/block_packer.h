#pragma once
// Packed blocks of 128 u32 values in the 4-lane layout.
//
// A block of width b (0-32; the significant bits of the OR of its values)
// takes 16 * b bytes. The values are dealt into 4 lanes (lane j holds values
// j, j+4, ..., j+124); each lane is a bit stream of 32 * b bits in which its
// k-th value occupies bits k*b .. k*b+b-1, least significant bit first, cut
// into b 32-bit words. The output is word 0 of lanes 0-3, then word 1 of
// lanes 0-3, and so on, every word little-endian. With b = 32 the block is
// the 128 values as u32 LE in their order. A reader can thus unpack four
// values at a time with 4-wide vector operations.

#include <cstdint>
#include <span>
#include <vector>

namespace sorvane {

inline constexpr size_t kBlockLen = 128;

// The bit width of a block: significant bits of the OR of its values.
uint8_t block_num_bits(std::span<const uint32_t, kBlockLen> values);

inline size_t packed_block_len(uint8_t num_bits) { return size_t{16} * num_bits; }

// Appends the packed block (16 * num_bits bytes); every value must fit in
// num_bits bits.
void pack_block(std::span<const uint32_t, kBlockLen> values, uint8_t num_bits, std::vector<uint8_t>& out);
// Unpacks the block at `in` (at least 16 * num_bits bytes) into `out`.
void unpack_block(const uint8_t* in, uint8_t num_bits, std::span<uint32_t, kBlockLen> out);

}  // namespace sorvane

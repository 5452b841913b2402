/*
 * Packs blocks of 128 integers at a fixed bit width and unpacks them again. Value i belongs to
 * lane i % 4; the 32 values of a lane form one bit stream, low bits first, whose 32-bit words are
 * interleaved with those of the other lanes. The width is not written with the data, so the caller
 * must keep it for unpack_block.
 */
#include "sorvane/postings/block_packer.h"

#include <bit>
#include <cstring>
#include <utility>

#include "sorvane-common/fatal.h"

namespace sorvane {

namespace {

// Width-specialised loops: with B a constant the word index and shift of
// every value are constants, and the inner loop over the four lanes becomes
// vector code.
template <uint32_t B>
void pack_width(const uint32_t* in, uint32_t* words) {
  if constexpr (B > 0) {
    for (uint32_t k = 0; k < 32; ++k) {
      const uint32_t bit = k * B;
      const uint32_t word = bit / 32;
      const uint32_t shift = bit % 32;
      for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t v = in[4 * k + j];
        words[4 * word + j] |= v << shift;
        // At B = 5, value k = 6 starts at bit 30: 2 bits go to word 0 and 3 to word 1. The
        // condition also rules out shift 0, where 32 - shift would be an undefined shift by 32.
        if (shift + B > 32) words[4 * (word + 1) + j] |= v >> (32 - shift);
      }
    }
  }
}

template <uint32_t B>
void unpack_width(const uint32_t* words, uint32_t* out) {
  if constexpr (B == 0) {
    std::memset(out, 0, kBlockLen * sizeof(uint32_t));
  } else {
    // 1u << 32 is undefined, so full width needs its own mask.
    constexpr uint32_t mask = B == 32 ? 0xffffffffu : (1u << B) - 1;
    for (uint32_t k = 0; k < 32; ++k) {
      const uint32_t bit = k * B;
      const uint32_t word = bit / 32;
      const uint32_t shift = bit % 32;
      for (uint32_t j = 0; j < 4; ++j) {
        uint32_t v = words[4 * word + j] >> shift;
        if (shift + B > 32) v |= words[4 * (word + 1) + j] << (32 - shift);
        out[4 * k + j] = v & mask;
      }
    }
  }
}

template <size_t... Bs>
void dispatch_pack(uint8_t b, const uint32_t* in, uint32_t* words, std::index_sequence<Bs...>) {
  using Fn = void (*)(const uint32_t*, uint32_t*);
  static constexpr Fn table[] = {&pack_width<Bs>...};
  table[b](in, words);
}

template <size_t... Bs>
void dispatch_unpack(uint8_t b, const uint32_t* words, uint32_t* out, std::index_sequence<Bs...>) {
  using Fn = void (*)(const uint32_t*, uint32_t*);
  static constexpr Fn table[] = {&unpack_width<Bs>...};
  table[b](words, out);
}

}  // namespace

uint8_t block_num_bits(std::span<const uint32_t, kBlockLen> values) {
  uint32_t acc = 0;
  // The OR has the same highest bit as the largest value: 5 | 8 = 13 needs 4 bits, as 8 does. All
  // zeros give width 0.
  for (uint32_t v : values) acc |= v;
  return static_cast<uint8_t>(32 - std::countl_zero(acc));
}

void pack_block(std::span<const uint32_t, kBlockLen> values, uint8_t num_bits, std::vector<uint8_t>& out) {
  SORVANE_ASSERT(num_bits <= 32);
  // pack_width ORs into the words, so they must start at zero; a value wider than num_bits would
  // spill into its neighbour.
  uint32_t words[kBlockLen] = {};
  dispatch_pack(num_bits, values.data(), words, std::make_index_sequence<33>{});
  const size_t len = packed_block_len(num_bits);
  const size_t at = out.size();
  out.resize(at + len);
  if (len != 0) std::memcpy(out.data() + at, words, len);  // the host is little-endian
}

void unpack_block(const uint8_t* in, uint8_t num_bits, std::span<uint32_t, kBlockLen> out) {
  SORVANE_ASSERT(num_bits <= 32);
  // Only the first 4 * num_bits words are read, so the rest can stay unset.
  uint32_t words[kBlockLen];
  const size_t len = packed_block_len(num_bits);
  if (len != 0) std::memcpy(words, in, len);
  dispatch_unpack(num_bits, words, out.data(), std::make_index_sequence<33>{});
}

}  // namespace sorvane

#include "sorvane-bitpacker/bit_unpacker.h"

#include <array>
#include <cstring>

#include "sorvane-common/fatal.h"

namespace sorvane {

namespace {

// Decodes 32 values of W bits starting at the byte-aligned `in`. Reads up to
// 4*W + 8 bytes (the last value's 8-byte load may reach past the block).
template <unsigned W>
void unpack32(const uint8_t* in, uint32_t* out) {
  constexpr uint64_t mask = (uint64_t{1} << W) - 1;
  for (unsigned j = 0; j < 32; ++j) {
    const unsigned bit = j * W;
    out[j] = static_cast<uint32_t>((load_u64_le(in + bit / 8) >> (bit % 8)) & mask);
  }
}

using Unpack32 = void (*)(const uint8_t*, uint32_t*);

template <unsigned... W>
constexpr std::array<Unpack32, sizeof...(W) + 1> make_unpackers(std::integer_sequence<unsigned, W...>) {
  return {nullptr, &unpack32<W + 1>...};
}

// unpackers[w] for w in 1..32.
constexpr auto unpackers = make_unpackers(std::make_integer_sequence<unsigned, 32>{});

}  // namespace

BitUnpacker::BitUnpacker(uint8_t num_bits) : num_bits_(num_bits) {
  SORVANE_ASSERT(num_bits <= 7 * 8 || num_bits == 64);
  mask_ = num_bits == 64 ? ~uint64_t{0} : (uint64_t{1} << num_bits) - 1;
}

uint64_t BitUnpacker::get_slow(uint64_t addr, uint32_t shift, std::span<const uint8_t> data) const {
  SORVANE_ASSERT(addr < data.size());
  uint8_t buf[8] = {};
  std::memcpy(buf, data.data() + addr, data.size() - addr);
  return (load_u64_le(buf) >> shift) & mask_;
}

void BitUnpacker::get_ids_for_value_range(uint64_t lo, uint64_t hi, uint32_t start, uint32_t end,
                                          std::span<const uint8_t> data, std::vector<uint32_t>& output) const {
  if (start >= end || lo > hi) {
    output.clear();
    return;
  }
  if (num_bits_ > 32) {
    output.clear();
    for (uint32_t p = start; p < end; ++p) {
      const uint64_t v = get(p, data);
      if (lo <= v && v <= hi) output.push_back(p);
    }
    return;
  }
  if (lo > UINT32_MAX) {
    output.clear();
    return;
  }
  const uint32_t lo32 = static_cast<uint32_t>(lo);
  const uint32_t hi32 = hi > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(hi);
  const uint64_t needed = (static_cast<uint64_t>(end) * num_bits_ + 7) / 8;
  if (data.size() < needed) fatal("Requested index is out of bounds.");

  const uint32_t count = end - start;
  output.resize(count);
  uint32_t* buf = output.data();
  if (num_bits_ == 0) {
    std::memset(buf, 0, count * sizeof(uint32_t));
  } else {
    uint32_t pos = start;
    // One by one up to a multiple of 8, so every block starts on a byte.
    const uint32_t head_end = std::min(end, (start + 7) & ~uint32_t{7});
    for (; pos < head_end; ++pos) buf[pos - start] = static_cast<uint32_t>(get(pos, data));
    const Unpack32 unpack = unpackers[num_bits_];
    const size_t block_bytes = 4u * num_bits_;
    alignas(8) uint8_t padded[4 * 32 + 8];
    while (end - pos >= 32) {
      const size_t byte = static_cast<size_t>(pos) * num_bits_ / 8;
      if (byte + block_bytes + 8 <= data.size()) {
        unpack(data.data() + byte, buf + (pos - start));
      } else {
        // The stream ends within 8 bytes of this block: decode from a
        // zero-filled copy instead of loading past the data.
        std::memset(padded, 0, sizeof padded);
        std::memcpy(padded, data.data() + byte, std::min(block_bytes, data.size() - byte));
        unpack(padded, buf + (pos - start));
      }
      pos += 32;
    }
    for (; pos < end; ++pos) buf[pos - start] = static_cast<uint32_t>(get(pos, data));
  }

  size_t k = 0;
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t v = buf[j];
    buf[k] = start + j;
    k += (v >= lo32) & (v <= hi32);
  }
  output.resize(k);
}

}  // namespace sorvane

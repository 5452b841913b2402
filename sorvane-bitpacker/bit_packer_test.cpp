/*
 * Checks the packed layout byte by byte, then uses the packer to build streams for the unpacker.
 * Random values are packed at many widths and read back one at a time, and the range filter is
 * compared with a plain scan built on get. The generators have fixed seeds, so each run sees the
 * same values.
 */
#include "sorvane-bitpacker/bit_packer.h"

#include <gtest/gtest.h>

#include <random>

#include "sorvane-bitpacker/bit_unpacker.h"

namespace sorvane {
namespace {

// Closing the packer matters: without it the bits of an unfinished last word would be absent from
// the stream.
std::vector<uint8_t> pack(const std::vector<uint64_t>& values, uint8_t num_bits) {
  std::vector<uint8_t> out;
  BitPacker packer;
  for (uint64_t v : values) packer.write(v, num_bits, out);
  packer.close(out);
  return out;
}

TEST(BitPacker, ComputeNumBits) {
  struct Case {
    uint64_t v;
    uint8_t bits;
  } cases[] = {
      {0, 0}, {1, 1}, {255, 8}, {256, 9}, {(1ull << 56) - 1, 56}, {1ull << 56, 64}, {~0ull, 64},
  };
  for (const auto& c : cases) EXPECT_EQ(compute_num_bits(c.v), c.bits) << c.v;
}

TEST(BitPacker, StreamLayoutAndLength) {
  // Lowest bits first: 1 + (2 << 2) + (3 << 4) = 1 + 8 + 48 = 57 = 0x39.
  EXPECT_EQ(pack({1, 2, 3}, 2), (std::vector<uint8_t>{0x39}));
  // The expected size is n * bits / 8 rounded up: 3 values of 17 bits are 51 bits, hence 7 bytes,
  // and width 0 takes no bytes whatever n is.
  struct Case {
    size_t n;
    uint8_t bits;
    size_t bytes;
  } cases[] = {
      {8, 8, 8}, {9, 8, 9}, {3, 17, 7}, {100, 0, 0}, {2, 64, 16}, {5, 56, 35}, {0, 13, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint64_t> values(c.n, c.bits == 0 ? 0 : 1);
    EXPECT_EQ(pack(values, c.bits).size(), c.bytes) << c.n << " values of " << int(c.bits);
  }
  // Width 64: one little-endian word per value.
  auto words = pack({0x0102030405060708ull, ~0ull}, 64);
  EXPECT_EQ(words[0], 0x08);
  EXPECT_EQ(words[8], 0xFF);
}

TEST(BitUnpacker, ReadsBackEveryWidth) {
  std::mt19937_64 rng(7);
  for (uint8_t bits : {0, 1, 2, 3, 7, 8, 13, 17, 31, 32, 33, 55, 56, 64}) {
    SCOPED_TRACE(int(bits));
    // Width 64 is handled apart because shifting a 64-bit value by 64 is undefined.
    const uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
    std::vector<uint64_t> values(77);
    for (auto& v : values) v = rng() & mask;
    if (!values.empty()) values.back() = mask;  // the top value in the last bytes
    const auto stream = pack(values, bits);
    const BitUnpacker unpacker(bits);
    for (uint32_t i = 0; i < values.size(); ++i) ASSERT_EQ(unpacker.get(i, stream), values[i]) << i;
  }
  // The last value of a short stream comes through the zero-filled read.
  const auto stream = pack({5, 6, 0x1FFFF}, 17);
  // Value 2 starts at bit 34, which is byte 4 with shift 2. An 8-byte load there would end at byte
  // 12 of a 7-byte stream, so get falls back to get_slow.
  EXPECT_EQ(BitUnpacker(17).get(2, stream), 0x1FFFFu);
}

TEST(BitUnpackerDeathTest, RefusesWidthsThatDoNotExist) {
  // The expected message is a regular expression, so its star and bars are escaped.
  EXPECT_DEATH(BitUnpacker(57), "assertion failed: num_bits <= 7 \\* 8 \\|\\| num_bits == 64");
  EXPECT_DEATH(BitUnpacker(63), "assertion failed");
  EXPECT_EQ(BitUnpacker(56).mask(), (1ull << 56) - 1);
  EXPECT_EQ(BitUnpacker(64).mask(), ~0ull);
}

// Reference result for the range filter: tests each position with get, without decoding blocks.
std::vector<uint32_t> scan(const BitUnpacker& u, uint64_t lo, uint64_t hi, uint32_t start, uint32_t end,
                           std::span<const uint8_t> data) {
  std::vector<uint32_t> out;
  for (uint32_t p = start; p < end; ++p) {
    const uint64_t v = u.get(p, data);
    if (lo <= v && v <= hi) out.push_back(p);
  }
  return out;
}

TEST(BitUnpacker, RangeFilterEqualsScan) {
  std::mt19937_64 rng(11);
  for (uint8_t bits : {0, 1, 5, 8, 19, 32, 40, 64}) {
    SCOPED_TRACE(int(bits));
    const uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
    std::vector<uint64_t> values(101);
    for (auto& v : values) v = rng() & mask;
    const auto stream = pack(values, bits);
    const BitUnpacker u(bits);
    // Starting at 5 with end 101, widths 1 to 32 decode 5..7 singly, two blocks from 8 to 71, and
    // 72..100 singly. The range 0..64 is exactly two blocks.
    struct Range {
      uint64_t lo, hi;
      uint32_t start, end;
    } ranges[] = {
        {mask / 4, mask / 2, 5, 101},  // unaligned head, blocks of 32, a tail
        {0, ~0ull, 5, 100},
        {0, mask / 3, 0, 64},
        {mask / 2, mask, 96, 101},  // the block path near the stream's end
        {3, 2, 0, 101},             // lo > hi
    };
    for (const auto& r : ranges) {
      std::vector<uint32_t> out{999, 998};  // previous content is discarded
      u.get_ids_for_value_range(r.lo, r.hi, r.start, r.end, stream, out);
      EXPECT_EQ(out, scan(u, r.lo, r.hi, r.start, r.end, stream)) << r.lo << ".." << r.hi;
    }
  }
}

TEST(BitUnpacker, RangeFilterEdges) {
  const auto stream = pack(std::vector<uint64_t>(40, 7), 3);
  const BitUnpacker u(3);
  std::vector<uint32_t> out;
  // No value of 32 bits or fewer can reach a lower bound of 2^32, so the result is empty.
  u.get_ids_for_value_range(1ull << 32, ~0ull, 0, 40, stream, out);
  EXPECT_TRUE(out.empty());
  u.get_ids_for_value_range(7, ~0ull, 38, 40, stream, out);  // hi clamped to 2^32-1
  EXPECT_EQ(out, (std::vector<uint32_t>{38, 39}));
  // 40 values of 3 bits fill 15 bytes; an end of 41 needs 123 bits, that is 16 bytes, so the call
  // must stop the process.
  EXPECT_DEATH(u.get_ids_for_value_range(0, 7, 0, 41, stream, out), "Requested index is out of bounds.");
}

}  // namespace
}  // namespace sorvane

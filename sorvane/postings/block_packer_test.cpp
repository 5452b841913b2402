#include "sorvane/postings/block_packer.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

#include "sorvane-common/little_endian.h"

namespace sorvane {
namespace {

// The layout written out bit by bit: lane j's k-th value at bits k*b.. of
// the lane's stream; word w of lane j is output word 4w + j.
std::vector<uint8_t> reference_pack(const std::array<uint32_t, 128>& values, uint32_t b) {
  std::vector<uint32_t> words(4 * b, 0);
  for (uint32_t j = 0; j < 4; ++j) {
    for (uint32_t k = 0; k < 32; ++k) {
      for (uint32_t bit = 0; bit < b; ++bit) {
        if ((values[4 * k + j] >> bit & 1) == 0) continue;
        const uint32_t stream_bit = k * b + bit;
        words[4 * (stream_bit / 32) + j] |= 1u << (stream_bit % 32);
      }
    }
  }
  std::vector<uint8_t> out;
  for (uint32_t w : words) write_u32(w, out);
  return out;
}

TEST(BlockPacker, AgreesWithTheBitByBitLayoutAtEveryWidth) {
  std::mt19937 rng(11);
  for (uint32_t b = 0; b <= 32; ++b) {
    for (int round = 0; round < 3; ++round) {
      std::array<uint32_t, 128> values{};
      const uint32_t mask = b == 32 ? 0xffffffffu : (1u << b) - 1;
      for (auto& v : values) v = rng() & mask;
      if (b > 0) values[rng() % 128] |= 1u << (b - 1);  // width exactly b
      EXPECT_EQ(block_num_bits(values), b);
      std::vector<uint8_t> packed = {0xAB};  // appends after existing bytes
      pack_block(values, static_cast<uint8_t>(b), packed);
      ASSERT_EQ(packed.size(), 1 + 16 * b);
      EXPECT_EQ(std::vector<uint8_t>(packed.begin() + 1, packed.end()), reference_pack(values, b)) << b;
      std::array<uint32_t, 128> back{};
      back.fill(0xdeadbeef);
      unpack_block(packed.data() + 1, static_cast<uint8_t>(b), back);
      EXPECT_EQ(back, values) << b;
    }
  }
}

TEST(BlockPacker, WidthThirtyTwoIsTheValuesInOrder) {
  std::array<uint32_t, 128> values{};
  for (uint32_t i = 0; i < 128; ++i) values[i] = 0x80000000u | i;
  std::vector<uint8_t> packed;
  pack_block(values, 32, packed);
  std::vector<uint8_t> plain;
  for (uint32_t v : values) write_u32(v, plain);
  EXPECT_EQ(packed, plain);
}

TEST(BlockPacker, WidthOneLanes) {
  // Value 4 (lane 0, k = 1) and value 5 (lane 1, k = 1): bit 1 of words 0
  // and 1.
  std::array<uint32_t, 128> values{};
  values[4] = 1;
  values[5] = 1;
  std::vector<uint8_t> packed;
  pack_block(values, 1, packed);
  EXPECT_EQ(packed, (std::vector<uint8_t>{2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace sorvane

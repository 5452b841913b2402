/*
 * Pins the VInt byte format and the readers' behaviour on damaged input. Known values are written,
 * compared byte for byte and read back; broken encodings must give the exact message and error
 * kind. The wide and 32-bit forms get the same treatment at their own limits, and the stopping
 * 32-bit reader is checked with a death test.
 */
#include "sorvane-common/vint.h"

#include <gtest/gtest.h>

#include <limits>

namespace sorvane {
namespace {

using Bytes = std::vector<uint8_t>;

// The values sit where the length changes. Nine groups hold 63 bits, so 2^63 - 1 still fits in
// nine bytes and 2^63 needs a tenth.
TEST(VInt, EncodesAndDecodesTable) {
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  struct Case {
    uint64_t value;
    Bytes encoded;
  } cases[] = {
      {0, {0x80}},
      {127, {0xFF}},
      {128, {0x00, 0x81}},
      {300, {0x2C, 0x82}},
      {(1ull << 63) - 1, {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF}},
      {1ull << 63, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x81}},
      {max, {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x81}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Bytes out;
    write_vint(c.value, out);
    EXPECT_EQ(out, c.encoded);
    EXPECT_EQ(vint_byte_count(c.value), c.encoded.size());

    Bytes data = c.encoded;
    data.push_back(0xAA);  // a following byte stays unread
    std::span<const uint8_t> cursor(data);
    auto v = read_vint(cursor);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, c.value);
    EXPECT_EQ(cursor.size(), 1u);
  }
}

// The two long cases fail at different checks. A tenth byte of 0x82 has its stop bit but carries 2
// where one bit is left; a tenth byte of 0x01 fits, but has no stop bit, so the length is at
// fault.
TEST(VInt, RefusesDamagedEncodings) {
  struct Case {
    const char* name;
    Bytes data;
    const char* message;
  } cases[] = {
      {"no stop bit", {0x05, 0x06}, "Reach end of buffer while reading VInt"},
      {"empty", {}, "Reach end of buffer while reading VInt"},
      {"tenth byte above 1",
       {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x82},
       "Invalid VInt: the value does not fit in 64 bits"},
      {"eleven bytes", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x81}, "Invalid VInt: longer than 10 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::span<const uint8_t> cursor(c.data);
    auto v = read_vint(cursor);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().kind(), IoErrorKind::InvalidData);
    EXPECT_EQ(v.error().message(), c.message);
    EXPECT_TRUE(cursor.empty());
  }
}

TEST(WideVInt, RoundTripsAndRefusesOverlong) {
  const u128 max = ~u128{0};
  // 2^64 is the first value a u64 cannot hold, and 2^127 puts its single bit in the 19th byte.
  for (u128 value : {u128{0}, u128{300}, u128{1} << 64, u128{1} << 127, max}) {
    Bytes out;
    write_wide_vint(value, out);
    std::span<const uint8_t> cursor(out);
    auto v = read_wide_vint(cursor);
    ASSERT_TRUE(v);
    EXPECT_TRUE(*v == value);
    EXPECT_TRUE(cursor.empty());
  }
  Bytes max_bytes;
  write_wide_vint(max, max_bytes);
  EXPECT_EQ(max_bytes.size(), kMaxWideVIntBytes);
  // Eighteen bytes carry 126 of the 128 bits. The two left are both set, so the last byte is 3
  // with the stop bit: 0x83.
  EXPECT_EQ(max_bytes.back(), 0x83);

  Bytes too_big(18, 0x7F);
  too_big.push_back(0x84);  // 19th byte holds 4: bit 128
  std::span<const uint8_t> cursor(too_big);
  EXPECT_FALSE(read_wide_vint(cursor));
}

TEST(VInt32, CheckedFormReportsCorruption) {
  struct Case {
    Bytes data;
    bool ok;
    uint32_t value;
  } cases[] = {
      {{0x80}, true, 0},
      {{0x7F, 0x7F, 0x7F, 0x7F, 0x8F}, true, 0xFFFFFFFF},
      {{0x7F, 0x7F, 0x7F, 0x7F, 0x90}, false, 0},        // 2^32: does not fit
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x81}, false, 0},  // six bytes
      {{0x05}, false, 0},                                // truncated
  };
  for (const auto& c : cases) {
    std::span<const uint8_t> cursor(c.data);
    auto v = read_u32_vint_checked(cursor);
    ASSERT_EQ(static_cast<bool>(v), c.ok);
    if (c.ok) {
      EXPECT_EQ(*v, c.value);
      // The cursor is checked on success only: on failure this reader does not advance it, whereas
      // read_vint moves it to the end.
      EXPECT_TRUE(cursor.empty());
    } else {
      EXPECT_EQ(v.error().message(), "Corrupted data. Invalid VInt 32");
      EXPECT_EQ(v.error().kind(), IoErrorKind::InvalidData);
    }
  }
}

TEST(VInt32DeathTest, StoppingFormStopsOnCorruptMemory) {
  // The first byte has no stop bit, so the inline path of read_u32_vint passes it on to the
  // out-of-line form, which stops at the missing end.
  Bytes data{0x05, 0x06};
  std::span<const uint8_t> cursor(data);
  EXPECT_DEATH(read_u32_vint(cursor), "Corrupted data. Invalid VInt 32");
}

}  // namespace
}  // namespace sorvane

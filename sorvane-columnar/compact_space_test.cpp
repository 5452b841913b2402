/*
 * Tests the compact space on its own and then its stored form. The space tests compare ranges and
 * codes with results worked out by hand. The column tests encode into memory, reopen the bytes and
 * compare the readers with a plain scan of the input. The damage test mostly changes single bytes
 * of one good encoding, so its offsets depend on the layout pinned by the stored-form test.
 */
#include <gtest/gtest.h>

#include <random>

#include "sorvane-columnar/compact_space_column.h"
#include "sorvane-columnar/test_support.h"

namespace sorvane::columnar {
namespace {

using testing::hex;
using testing::owned;

// Mirrors CompactRange, which has no equality operator, so that whole range lists can be compared
// in one expectation.
struct Range {
  u128 start, end;
  uint32_t compact_start;
  friend bool operator==(const Range&, const Range&) = default;
};

std::vector<Range> ranges_of(const CompactSpace& space) {
  std::vector<Range> out;
  for (const auto& r : space.ranges()) out.push_back({r.start, r.end, r.compact_start});
  return out;
}

// Used for failure messages. Standard streams cannot print 128-bit integers, so the low 64 bits
// are shown and the top of the space is spelled max; equality still compares the full bounds.
std::ostream& operator<<(std::ostream& os, const Range& r) {
  return os << static_cast<uint64_t>(r.start) << ".."
            << (r.end == kU128Max ? "max" : std::to_string(static_cast<uint64_t>(r.end))) << "@" << r.compact_start;
}

// The N=2 and N=3 rows sit on either side of the cost rule. Keeping 0..1000000 takes 20 bits and
// removing the hole takes 2, so 18 bits are saved per value: 36 is not less than 18 * 2 = 36, but
// it is less than 18 * 3 = 54. The far networks lose their gap whatever the count, as the width is
// above 32 bits.
TEST(CompactSpace, BlankSelection) {
  const u128 far = static_cast<u128>(1) << 100;
  struct Case {
    std::string name;
    std::vector<u128> values;
    // Passed separately from the distinct values, so a case can pretend to have many repeats: 10
    // and 20 with N=100 save 2 bits each, 200 in all, against a cost of 36.
    uint32_t num_values;
    std::vector<Range> ranges;
    uint32_t amplitude;
  } cases[] = {
      {"no value", {}, 0, {{0, 0, 1}}, 1},
      {"{5}", {5}, 1, {{5, 5, 1}}, 1},
      {"{0, 1, 2}: no lower run", {0, 1, 2}, 3, {{0, 2, 1}}, 3},
      {"{10, 12}: a one-value hole stays", {10, 12}, 2, {{10, 12, 1}}, 3},
      {"{1, 3}", {1, 3}, 2, {{1, 3, 1}}, 3},
      {"{10, 20} N=2: the hole does not pay", {10, 20}, 2, {{10, 20, 1}}, 11},
      {"{10, 20} N=100: the hole pays", {10, 20}, 100, {{10, 10, 1}, {20, 20, 2}}, 2},
      {"{0, 1000000} N=2", {0, 1000000}, 2, {{0, 1000000, 1}}, 1000001},
      {"{0, 1000000} N=3", {0, 1000000}, 3, {{0, 0, 1}, {1000000, 1000000, 2}}, 2},
      {"far networks lose the gap", {7, far + 3}, 2, {{7, 7, 1}, {far + 3, far + 3, 2}}, 2},
      {"top of the space", {kU128Max - 1, kU128Max}, 2, {{kU128Max - 1, kU128Max, 1}}, 2},
  };
  for (const auto& c : cases) {
    const CompactSpace space = build_compact_space(c.values, c.num_values);
    EXPECT_EQ(ranges_of(space), c.ranges) << c.name;
    EXPECT_EQ(space.amplitude(), c.amplitude) << c.name;
  }
}

TEST(CompactSpace, ValueCodeMappings) {
  // The count of 1000 makes both holes pay. Dropping 22..49 takes the amplitude from 41 to 13, or
  // 6 bits to 4, and dropping 11..19 then takes it to 4, or 3 bits.
  const CompactSpace space = build_compact_space(std::vector<u128>{10, 20, 21, 50}, 1000);
  // Ranges 10..10 @1, 20..21 @2, 50..50 @4.
  ASSERT_EQ(ranges_of(space), (std::vector<Range>{{10, 10, 1}, {20, 21, 2}, {50, 50, 4}}));
  struct Case {
    u128 value;
    std::optional<uint32_t> code;
  } cases[] = {{9, std::nullopt}, {10, 1}, {15, std::nullopt}, {20, 2}, {21, 3}, {50, 4}, {51, std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(space.value_to_code(c.value), c.code) << static_cast<uint64_t>(c.value);
    if (c.code) {
      EXPECT_EQ(space.code_to_value(*c.code), c.value);
    }
  }

  // A bound inside a blank moves inwards to the nearest kept value: lo 15 becomes 20, code 2, and
  // hi 30 becomes 21, code 3.
  struct RangeCase {
    std::string name;
    u128 lo, hi;
    std::optional<CodeRange> codes;
  } range_cases[] = {
      {"inside one range", 20, 21, CodeRange{2, 3}},
      {"hi below lo", 21, 20, std::nullopt},
      {"same blank", 12, 18, std::nullopt},
      {"before the first range", 0, 9, std::nullopt},
      {"after the last range", 51, 1000, std::nullopt},
      {"starting in a blank", 15, 20, CodeRange{2, 2}},
      {"starting before the first", 0, 10, CodeRange{1, 1}},
      {"ending in a blank after a later range", 10, 30, CodeRange{1, 3}},
      {"ending after the last", 21, kU128Max, CodeRange{3, 4}},
      {"everything", 0, kU128Max, CodeRange{1, 4}},
  };
  for (const auto& c : range_cases) EXPECT_EQ(space.value_range_to_code_range(c.lo, c.hi), c.codes) << c.name;
}

std::vector<uint8_t> encode(const std::vector<u128>& values) {
  std::vector<uint8_t> out;
  VecWriter writer(out);
  EXPECT_TRUE(serialize_u128_compact_column(values, writer));
  return out;
}

std::shared_ptr<const CompactSpaceColumn> open(std::vector<uint8_t> bytes) {
  auto r = open_u128_compact_column(owned(std::move(bytes)));
  // The streamed message is evaluated only when the expectation fails, so error() is not called on
  // a successful result.
  EXPECT_TRUE(r) << r.error().message();
  return *r;
}

TEST(CompactSpaceColumn, StoredFormOfOneValue) {
  // The count, the codec byte and the single code take offsets 0 to 2, the padding 3 to 10, the
  // fields 11 to 17. The trailing 0F is 15: 8 bytes of padding plus 7 of fields. A set high bit
  // marks the last byte of a VInt.
  EXPECT_EQ(hex(encode({5})), "81 01 01 00 00 00 00 00 00 00 00 85 85 81 01 81 85 80 0F 00 00 00");
  auto column = open(encode({5}));
  EXPECT_EQ(column->num_vals(), 1u);
  EXPECT_EQ(column->value_at(0), 5u);
  EXPECT_EQ(column->num_bits(), 1);
}

TEST(CompactSpaceColumn, RoundTripAndRangeQueries) {
  std::mt19937_64 rng(11);
  const u128 net_a = (static_cast<u128>(0x2001'0db8) << 96);
  const u128 net_b = (static_cast<u128>(0xFFFF) << 32) | 0xC0A8'0000;  // IPv4-mapped 192.168.0.0
  std::vector<u128> values;
  // Odd rows fall in net_a and even rows in net_b, each within 3000 values of its base, so the
  // space must drop the huge gap between them and still decode both sides. The fixed seed makes
  // every run identical.
  for (int i = 0; i < 700; ++i) values.push_back((i % 2 ? net_a : net_b) + rng() % 3000);
  auto column = open(encode(values));
  auto as_u128 = compact_space_u128_values(column);
  auto as_ip = compact_space_ip_values(column);
  auto codes = compact_space_code_values(column);
  ASSERT_EQ(as_u128->num_vals(), values.size());
  EXPECT_EQ(as_u128->min_value(), *std::min_element(values.begin(), values.end()));
  EXPECT_EQ(as_u128->max_value(), *std::max_element(values.begin(), values.end()));
  for (uint32_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(as_u128->get_val(i), values[i]);
    ASSERT_EQ(ip_to_u128(as_ip->get_val(i)), values[i]);
    ASSERT_EQ(codes->get_val(i), column->space().value_to_code(values[i]));
  }
  EXPECT_EQ(as_ip->get_val(1)[0], 0x20);  // most significant byte first

  for (int q = 0; q < 20; ++q) {
    // Shifting a bound by one puts some bounds on values that may not occur in the column, which
    // exercises the edges of blanks.
    u128 lo = values[rng() % values.size()] - rng() % 2, hi = values[rng() % values.size()] + rng() % 2;
    if (lo > hi) std::swap(lo, hi);
    // The end can reach 799 with only 700 rows, so the clamp to the number of values is tested
    // too.
    const uint32_t start = rng() % 100, end = 600 + rng() % 200;
    std::vector<uint32_t> expected, got;
    for (uint32_t p = start; p < std::min<uint32_t>(end, values.size()); ++p) {
      if (lo <= values[p] && values[p] <= hi) expected.push_back(p);
    }
    // got starts empty for each query, so a range without codes, which leaves the output alone,
    // still matches an empty expectation.
    as_u128->get_row_ids_for_value_range(lo, hi, start, end, got);
    EXPECT_EQ(got, expected);
  }

  // Bounds in one blank, or before/after everything: the output is left alone.
  std::vector<uint32_t> rows{42};
  // Values near net_b stop at net_b + 2999, so both bounds lie in the gap before net_a.
  as_u128->get_row_ids_for_value_range(net_b + 5000, net_b + 6000, 0, 700, rows);
  as_u128->get_row_ids_for_value_range(0, 3, 0, 700, rows);
  as_u128->get_row_ids_for_value_range(kU128Max - 1, kU128Max, 0, 700, rows);
  as_u128->get_row_ids_for_value_range(9, 3, 0, 700, rows);
  EXPECT_EQ(rows, (std::vector<uint32_t>{42}));

  // The code view: code ranges starting at 0 or past the last code select nothing.
  const uint64_t last = column->space().amplitude();
  codes->get_row_ids_for_value_range(0, last, 0, 700, rows);
  codes->get_row_ids_for_value_range(last + 1, last + 9, 0, 700, rows);
  EXPECT_EQ(rows, (std::vector<uint32_t>{42}));
  // The upper bound is clamped to the largest code and the stale 42 is replaced, leaving one entry
  // per row.
  codes->get_row_ids_for_value_range(1, UINT64_MAX, 0, 700, rows);
  EXPECT_EQ(rows.size(), 700u);
}

TEST(CompactSpaceColumn, DamagedFormsAreRefused) {
  const std::vector<uint8_t> good = encode({5});  // see StoredFormOfOneValue
  // Works on a copy, so each case carries exactly one damaged byte.
  auto with = [&](size_t at, uint8_t byte) {
    auto b = good;
    b[at] = byte;
    return b;
  };
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    IoErrorKind kind;
    std::string message;  // empty: any text
  } cases[] = {
      {"code byte 2", with(1, 2), IoErrorKind::InvalidData, "Unknown code `{code}.`"},
      {"no code byte", {0x81}, IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {"no header", {}, IoErrorKind::InvalidData, "Reach end of buffer while reading VInt"},
      {"H below 8", with(18, 7), IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {"H beyond the bytes", with(18, 0x40), IoErrorKind::InvalidData, ""},
      {"shorter than 4 bytes", {0x81, 0x01, 0x00}, IoErrorKind::InvalidData, ""},
      {"code 0", with(2, 0x00), IoErrorKind::InvalidData, ""},
      {"width 33", with(14, 33), IoErrorKind::InvalidData, ""},
      {"footer count differs", with(13, 0x82), IoErrorKind::InvalidData, ""},
      {"range VInt cut", with(17, 0x00), IoErrorKind::InvalidData, ""},
  };
  // The kind is compared for all cases, the text only where one is given. Clearing the byte at
  // offset 17 removes the end mark of the last VInt, so reading runs out of footer.
  for (const auto& c : cases) {
    auto r = open_u128_compact_column(owned(c.bytes));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), c.kind) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message(), c.message) << c.name;
    }
  }
  // Values {1, 2} take codes 1, 2 at W = 2; a stored code 3 is past the amplitude.
  auto two = encode({1, 2});
  ASSERT_TRUE(open_u128_compact_column(owned(two)));
  // The first code sits in the low bits. A 3 still fits the width of 2 and no length changes, so
  // only the scan over the codes can catch it.
  two[2] = 0b1011;  // codes 3, 2
  EXPECT_FALSE(open_u128_compact_column(owned(two)));
}

}  // namespace
}  // namespace sorvane::columnar

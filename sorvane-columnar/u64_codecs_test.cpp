/*
 * Checks the u64 codecs from writing to reading, along with codec choice, line training and the
 * divider used by the bit-packed range filter. Most tests encode a vector with a list of allowed
 * codecs, load the bytes back and compare the column with the vector; a list of one codec forces
 * that codec. Fixed byte strings pin the stored format, and hand-built damaged ones pin the
 * errors. Random data comes from fixed seeds, so a failure repeats on the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "sorvane-columnar/divider.h"
#include "sorvane-columnar/line.h"
#include "sorvane-columnar/test_support.h"
#include "sorvane-columnar/u64_based.h"

namespace sorvane::columnar {
namespace {

using testing::hex;
using testing::owned;

// The codec list decides what the serializer may choose from, so a test can force a codec or leave
// the choice open. A failed write is reported here, yet the bytes written so far are still
// returned.
std::vector<uint8_t> encode(const std::vector<uint64_t>& values, std::span<const CodecType> codecs) {
  std::vector<uint8_t> out;
  VecWriter writer(out);
  SpanU64Source source(values);
  auto r = serialize_u64_based_column_values(source, codecs, writer);
  EXPECT_TRUE(r) << r.error().message();
  return out;
}

std::shared_ptr<const ColumnValues<uint64_t>> open_u64(std::vector<uint8_t> bytes) {
  auto r = load_u64_based_column_values<uint64_t>(owned(std::move(bytes)));
  EXPECT_TRUE(r) << r.error().message();
  return *r;
}

// Pins the format byte by byte, so a change that still round-trips but breaks stored columns shows
// up. For {0, 10, 20}: tag 0, min 0, gcd 10, amplitude 2, 3 rows, then 0, 1, 2 at two bits with
// the first value lowest: 0 + (1 << 2) + (2 << 4) = 0x24. Equal values need zero bits, so {5, 5,
// 5} ends after its header.
TEST(U64Codecs, ExactBytesOfSmallSequences) {
  struct Case {
    std::vector<uint64_t> values;
    std::string bytes;
  } cases[] = {
      {{}, "00 80 81 80 80"},
      {{5, 5, 5}, "00 85 81 80 83"},
      {{0, 10, 20}, "00 80 8A 82 83 24"},
  };
  for (const auto& c : cases) {
    const auto bytes = encode(c.values, kColumnValuesCodecs);
    EXPECT_EQ(hex(bytes), c.bytes);
    auto column = open_u64(bytes);
    ASSERT_EQ(column->num_vals(), c.values.size());
    for (uint32_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(column->get_val(i), c.values[i]);
  }
}

// Values on an exact line leave residuals of 0, so the stored width is 0 and decoding rests on the
// line alone. With one value fewer the same list falls back to Bitpacked.
TEST(U64Codecs, LinearAppliesFrom512ValuesOnly) {
  std::vector<uint64_t> line(512);
  for (uint32_t i = 0; i < 512; ++i) line[i] = 1000 + 3 * i;
  const auto bytes = encode(line, kStartOffsetsCodecs);
  ASSERT_EQ(bytes[0], static_cast<uint8_t>(CodecType::Linear));
  auto column = open_u64(bytes);
  auto* linear = dynamic_cast<const LinearReader<uint64_t>*>(column.get());
  ASSERT_NE(linear, nullptr);
  EXPECT_EQ(linear->codec().unpacker().num_bits(), 0);
  for (uint32_t i = 0; i < 512; ++i) EXPECT_EQ(column->get_val(i), line[i]);

  line.pop_back();
  EXPECT_EQ(encode(line, kStartOffsetsCodecs)[0], static_cast<uint8_t>(CodecType::Bitpacked));
}

// An empty estimate marks a codec that cannot take the column. A tie goes to the earlier entry, so
// the order of the codec list affects the stored bytes: {none, 12, 12} gives index 1.
TEST(U64Codecs, ChoiceKeepsTheFirstSmallestEstimate) {
  using E = std::vector<std::optional<uint64_t>>;
  struct Case {
    E estimates;
    std::optional<size_t> chosen;
  } cases[] = {
      {{10, 10}, 0},      {{10, 9}, 1}, {{std::nullopt, 12, 12}, 1}, {{std::nullopt, std::nullopt}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_codec(c.estimates), c.chosen);

  // Only the linear codec offered and too few values: nothing applies.
  std::vector<uint8_t> out;
  VecWriter writer(out);
  std::vector<uint64_t> values{1, 2, 3};
  SpanU64Source source(values);
  const CodecType linear_only[] = {CodecType::Linear};
  auto r = serialize_u64_based_column_values(source, linear_only, writer);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(r.error().message(), "No available applicable codec.");
}

// Slopes carry 32 fractional bits, so a step of 10 per position is 10 << 32. The expected slopes
// follow from the first and last value: the wrapped case falls by 5 over two steps, hence the
// complement of (5 << 32) / 2.
TEST(U64Codecs, LineTraining) {
  constexpr uint64_t k32 = uint64_t{1} << 32;
  struct Case {
    std::vector<uint64_t> ys;
    uint64_t slope;
    bool small_residuals = true;
  } cases[] = {
      {{7}, 0},                                                       // one value: line (0, 0)
      {{0, 10, 20}, uint64_t{10} << 32},                              // rising
      {{100, 90, 80}, ~(uint64_t{10} << 32)},                         // falling: the complement
      {{0, k32}, 0, false},                                           // rise of 2^32: flat
      {{k32, 0}, 0, false},                                           // fall of 2^32: flat
      {{UINT64_MAX, 0, UINT64_MAX - 5}, ~((uint64_t{5} << 32) / 2)},  // a fall of 5 through the wrap
  };
  for (const auto& c : cases) {
    const Line line = Line::train(c.ys);
    EXPECT_EQ(line.slope, c.slope);
    if (c.ys.size() == 1) {
      EXPECT_EQ(line.intercept, 0u);
      continue;
    }
    // A flat line through a jump of 2^32 leaves a residual of that size, so the bound below cannot
    // hold for those cases.
    if (!c.small_residuals) continue;
    // The subtraction is unsigned: a line above a value would wrap to a huge residual. The bound
    // thus also shows that the intercept keeps the line at or below the values.
    for (uint32_t i = 0; i < c.ys.size(); ++i) EXPECT_LT(c.ys[i] - line.eval(i), k32) << i;
  }
}

// Row 512 is alone in block 1, where a line trained on one value is (0, 0), so the width must hold
// the whole normalised value. The values are 3 plus multiples of 7; with gcd 7, row 512 becomes
// 512 * 512 = 262144, which takes 19 bits.
TEST(U64Codecs, BlockwiseBlocksMeetAt512) {
  std::vector<uint64_t> values(513);
  for (uint32_t i = 0; i < 513; ++i) values[i] = 7 * i * i + 3;
  const CodecType blockwise_only[] = {CodecType::BlockwiseLinear};
  auto column = open_u64(encode(values, blockwise_only));
  auto* reader = dynamic_cast<const BlockwiseLinearReader<uint64_t>*>(column.get());
  ASSERT_NE(reader, nullptr);
  const auto& blocks = reader->codec().blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].line, (Line{0, 0}));
  const uint64_t gcd = reader->codec().stats().gcd;
  EXPECT_EQ(blocks[1].unpacker.num_bits(), compute_num_bits((values[512] - 3) / gcd));
  // The last row of block 0 and the first of block 1: a wrong block index or stream start would
  // show here.
  EXPECT_EQ(column->get_val(511), values[511]);
  EXPECT_EQ(column->get_val(512), values[512]);
}

// The amplitude 2^56 needs 57 bits, a width the format does not use, so it is stored at 64. The
// size is then one tag byte, the stats header and three values of eight bytes.
TEST(U64Codecs, Amplitude57BitsIsStoredAt64) {
  const std::vector<uint64_t> values{0, uint64_t{1} << 56, 3};
  const auto bytes = encode(values, kColumnValuesCodecs);
  auto column = open_u64(bytes);
  auto* reader = dynamic_cast<const BitpackedReader<uint64_t>*>(column.get());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->codec().unpacker().num_bits(), 64);
  EXPECT_EQ(bytes.size(), 1 + reader->codec().stats().num_bytes() + 3 * 8);
  for (uint32_t i = 0; i < values.size(); ++i) EXPECT_EQ(column->get_val(i), values[i]);
}

// ---- generated round trips ----

struct Generated {
  std::string name;
  std::vector<uint64_t> values;
};

// The lengths surround 512, which is both the block length and the least the linear codec takes;
// 1700 gives three full blocks and one of 164. Length 0 yields empty vectors and checks the
// header-only column.
std::vector<Generated> generated_sequences() {
  std::mt19937_64 rng(42);
  std::vector<Generated> out;
  for (uint32_t n : {0u, 1u, 3u, 511u, 512u, 513u, 1700u}) {
    std::vector<uint64_t> random(n), sorted, falling(n), constant(n, 77), gcd(n), high(n), small(n);
    for (auto& v : random) v = rng();
    sorted = random;
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < n; ++i) {
      // The noise is at most 4 against a step of 13, so the sequence still falls at every row but
      // is no exact line.
      falling[i] = 1'000'000'000 - 13 * uint64_t{i} + rng() % 5;
      gcd[i] = 5'000'000'000 + 1'000'003 * (rng() % 1000);
      // Values close to the top of u64 make the modular arithmetic of lines and residuals matter.
      high[i] = UINT64_MAX - rng() % 100'000;
      small[i] = rng() % 300;
    }
    const std::string suffix = "/" + std::to_string(n);
    out.push_back({"random" + suffix, random});
    out.push_back({"sorted" + suffix, sorted});
    out.push_back({"falling" + suffix, falling});
    out.push_back({"constant" + suffix, constant});
    out.push_back({"large_gcd" + suffix, gcd});
    out.push_back({"near_2^64" + suffix, high});
    out.push_back({"small" + suffix, small});
  }
  return out;
}

// Reads one column through the single, batch, range, iterator and filter calls and compares the
// results with the input. A failed ASSERT leaves only this function, so the caller goes on with
// its next sequence.
void check_round_trip(const std::string& name, const std::vector<uint64_t>& values, std::span<const CodecType> codecs,
                      std::mt19937_64& rng) {
  SCOPED_TRACE(name);
  auto column = open_u64(encode(values, codecs));
  const auto n = static_cast<uint32_t>(values.size());
  ASSERT_EQ(column->num_vals(), n);
  // An empty vector has no smallest element to dereference.
  if (n > 0) {
    EXPECT_EQ(column->min_value(), *std::min_element(values.begin(), values.end()));
    EXPECT_EQ(column->max_value(), *std::max_element(values.begin(), values.end()));
  }
  std::vector<uint32_t> indexes;
  // 7919 is prime and larger than the lengths used here, so the indexes visit each row once in
  // scattered order. Lengths such as 511 and 513 leave 3 and 1 indexes after the groups of four in
  // get_vals.
  for (uint32_t i = 0; i < n; ++i) indexes.push_back((i * 7919u) % n);
  std::vector<uint64_t> batch(indexes.size());
  column->get_vals(indexes, batch);
  for (size_t k = 0; k < indexes.size(); ++k) ASSERT_EQ(batch[k], values[indexes[k]]);
  std::vector<uint64_t> all(n);
  column->get_range(0, all);
  EXPECT_EQ(all, values);
  std::vector<uint64_t> iterated;
  for (uint64_t v : column->iter()) iterated.push_back(v);
  EXPECT_EQ(iterated, values);

  for (int q = 0; q < 6 && n > 0; ++q) {
    uint64_t lo = values[rng() % n], hi = values[rng() % n];
    if (lo > hi) std::swap(lo, hi);
    // The first query lets every value through, so its result depends on the row bounds alone.
    if (q == 0) lo = 0, hi = UINT64_MAX;
    const uint32_t start = static_cast<uint32_t>(rng() % n);
    // The end lies between start and n inclusive: with n = 3 and start = 2 it is 2 or 3, so empty
    // row ranges occur too.
    const uint32_t end = start + static_cast<uint32_t>(rng() % (n - start + 1));
    std::vector<uint32_t> expected;
    for (uint32_t p = start; p < end; ++p) {
      if (lo <= values[p] && values[p] <= hi) expected.push_back(p);
    }
    // Starting empty hides that bit-packed filters replace the output while the others append;
    // RangeFilterEdges tests that difference.
    std::vector<uint32_t> got;
    column->get_row_ids_for_value_range(lo, hi, start, end, got);
    EXPECT_EQ(got, expected) << "[" << lo << ", " << hi << "] rows " << start << ".." << end;
  }
}

TEST(U64Codecs, GeneratedRoundTrips) {
  std::mt19937_64 rng(7);
  const CodecType linear_only[] = {CodecType::Linear};
  const CodecType blockwise_only[] = {CodecType::BlockwiseLinear};
  const CodecType bitpacked_only[] = {CodecType::Bitpacked};
  for (const auto& g : generated_sequences()) {
    check_round_trip(g.name + " column list", g.values, kColumnValuesCodecs, rng);
    check_round_trip(g.name + " offsets list", g.values, kStartOffsetsCodecs, rng);
    check_round_trip(g.name + " bitpacked", g.values, bitpacked_only, rng);
    check_round_trip(g.name + " blockwise", g.values, blockwise_only, rng);
    // Below 512 values the linear codec does not apply, and serializing with it alone would fail.
    if (g.values.size() >= 512) check_round_trip(g.name + " linear", g.values, linear_only, rng);
  }
}

TEST(U64Codecs, RangeFilterEdges) {
  // With gcd 10 the values are packed as 0 to 3. 600 rows are enough for the linear codec and fill
  // two blocks of the blockwise one.
  std::vector<uint64_t> tens;
  for (uint64_t i = 0; i < 600; ++i) tens.push_back(10 * (i % 4));  // 0, 10, 20, 30, ...
  const CodecType bitpacked_only[] = {CodecType::Bitpacked};
  const CodecType blockwise_only[] = {CodecType::BlockwiseLinear};
  const CodecType linear_only[] = {CodecType::Linear};

  auto bitpacked = open_u64(encode(tens, bitpacked_only));
  // The 99 shows whether a filter clears the output. [5, 15] rounds inward to packed 1..1, so the
  // value 10 at rows 1, 5 and 9 matches.
  std::vector<uint32_t> rows{99};
  bitpacked->get_row_ids_for_value_range(5, 15, 0, 12, rows);
  EXPECT_EQ(rows, (std::vector<uint32_t>{1, 5, 9}));

  // A reversed range, one starting just above the maximum 30, and the top of u64.
  struct Case {
    uint64_t lo, hi;
  } empty_cases[] = {{15, 5}, {31, 1000}, {UINT64_MAX, UINT64_MAX}};
  for (const auto& c : empty_cases) {
    rows = {99};
    bitpacked->get_row_ids_for_value_range(c.lo, c.hi, 0, 600, rows);
    EXPECT_TRUE(rows.empty()) << c.lo << ".." << c.hi;  // bit-packed replaces the output
  }
  for (auto codecs : {std::span<const CodecType>(blockwise_only), std::span<const CodecType>(linear_only)}) {
    auto scanned = open_u64(encode(tens, codecs));
    rows = {99};
    scanned->get_row_ids_for_value_range(15, 5, 0, 600, rows);
    EXPECT_EQ(rows, (std::vector<uint32_t>{99}));                  // scans append, and lo > hi adds nothing
    // Only rows 590 to 599 exist in this range; 593 and 597 are those with i % 4 == 1.
    scanned->get_row_ids_for_value_range(5, 15, 590, 1000, rows);  // end clamped
    EXPECT_EQ(rows, (std::vector<uint32_t>{99, 593, 597}));
  }
}

TEST(U64Codecs, DamagedPayloadsAreInvalidData) {
  // Linear header for 600 values: stats (min 0, gcd 1, amplitude 0, 600 rows),
  // slope 0, intercept 0, then a width byte.
  auto linear_with_width = [](uint8_t width) {
    // The row count takes two bytes, low seven bits first: 0x58 + 4 * 128 = 600.
    std::vector<uint8_t> b{1, 0x80, 0x81, 0x80, 0x58, 0x84, 0x80, 0x80, width};
    // Eight bytes per row are enough for widths 57 and 63, so the length check would let them pass
    // and only the width check can refuse them.
    b.resize(b.size() + 600 * 8, 0);
    return b;
  };
  // Blockwise for 9 rows: `data_len` data bytes, then one record (slope 0,
  // intercept 0, the width byte) and the record length 3.
  auto blockwise_with_width = [](uint8_t width, size_t data_len = 8) {
    std::vector<uint8_t> b{2, 0x80, 0x81, 0x80, 0x89};
    b.resize(b.size() + data_len, 0);
    for (uint8_t x : {0x80, 0x80}) b.push_back(x);
    b.push_back(width);
    for (uint8_t x : {3, 0, 0, 0}) b.push_back(x);
    return b;
  };
  // The cases break one decoding step at a time. Bitpacked short: amplitude 127 over 3 rows takes
  // 21 bits, so 3 bytes, but one is there. Meta too long: the trailer says 9 while 3 bytes precede
  // it. Records missing: one row needs one record, yet the length is 0.
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    IoErrorKind kind;
    std::string message;  // empty: any text
  } cases[] = {
      {"no tag", {}, IoErrorKind::InvalidData, "Failed to read codec type"},
      {"tag 3", {3, 0x80, 0x81, 0x80, 0x80}, IoErrorKind::InvalidData, "Failed to read codec type"},
      {"stats cut", {0, 0x80, 0x01}, IoErrorKind::InvalidData, "Reach end of buffer while reading VInt"},
      {"gcd 0", {0, 0x80, 0x80, 0x80, 0x80}, IoErrorKind::InvalidData, "GCD of 0 is forbidden"},
      {"bitpacked short", {0, 0x80, 0x81, 0xFF, 0x83, 0x01}, IoErrorKind::InvalidData, ""},
      {"linear no width",
       {1, 0x80, 0x81, 0x80, 0x80, 0x80, 0x80},
       IoErrorKind::UnexpectedEof,
       "failed to fill whole buffer"},
      {"linear width 57", linear_with_width(57), IoErrorKind::InvalidData, ""},
      {"linear width 63", linear_with_width(63), IoErrorKind::InvalidData, ""},
      {"linear width 65", linear_with_width(65), IoErrorKind::InvalidData, ""},
      {"linear short", {1, 0x80, 0x81, 0x80, 0x81, 0x80, 0x80, 8}, IoErrorKind::InvalidData, ""},
      {"blockwise width 60", blockwise_with_width(60), IoErrorKind::InvalidData, ""},
      {"blockwise data short", blockwise_with_width(8, 8), IoErrorKind::InvalidData, ""},
      {"blockwise no trailer", {2, 0x80, 0x81, 0x80, 0x80, 0, 0}, IoErrorKind::InvalidData, ""},
      {"blockwise meta too long", {2, 0x80, 0x81, 0x80, 0x81, 0x80, 0x80, 0, 9, 0, 0, 0}, IoErrorKind::InvalidData, ""},
      {"blockwise records missing", {2, 0x80, 0x81, 0x80, 0x81, 0, 0, 0, 0}, IoErrorKind::InvalidData, ""},
  };
  for (const auto& c : cases) {
    auto r = load_u64_based_column_values<uint64_t>(owned(c.bytes));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), c.kind) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message(), c.message) << c.name;
    }
  }
  // Sanity: the fixtures are one change away from valid payloads.
  EXPECT_TRUE(load_u64_based_column_values<uint64_t>(owned(linear_with_width(56))));
  // Nine values of 8 bits need nine data bytes, one more than the refused payload has.
  EXPECT_TRUE(load_u64_based_column_values<uint64_t>(owned(blockwise_with_width(8, 9))));
}

// The sink's own error must reach the caller with its message unchanged.
TEST(U64Codecs, SinkErrorsPassUp) {
  testing::FailingWriter sink;
  std::vector<uint64_t> values{1, 2, 3};
  SpanU64Source source(values);
  auto r = serialize_u64_based_column_values(source, kColumnValuesCodecs, sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "sink broken");
}

// The range filter needs exact quotients, since one too high or too low would add or drop rows.
// The fixed divisors cover small numbers, powers of two and the edges near 2^32, 2^63 and 2^64.
TEST(Divider, MatchesPlainDivision) {
  std::mt19937_64 rng(3);
  std::vector<uint64_t> divisors{1,
                                 2,
                                 3,
                                 5,
                                 7,
                                 10,
                                 64,
                                 641,
                                 1'000'003,
                                 (uint64_t{1} << 32) + 1,
                                 UINT64_MAX / 3,
                                 (uint64_t{1} << 63) + 1,
                                 UINT64_MAX - 1,
                                 UINT64_MAX,
                                 uint64_t{1} << 63};
  // Shifting by 0 to 63 bits spreads the divisors over many magnitudes. It can also give 0, which
  // the loop below skips.
  for (int i = 0; i < 50; ++i) divisors.push_back(rng() >> (rng() % 64));
  for (uint64_t d : divisors) {
    if (d == 0) continue;
    const DividerU64 divider(d);
    // The quotient goes from 0 to 1 between d - 1 and d. For d = UINT64_MAX, d + 1 wraps to 0,
    // still a valid numerator.
    std::vector<uint64_t> numerators{0, 1, d - 1, d, d + 1, UINT64_MAX, UINT64_MAX - 1, UINT64_MAX / 2};
    for (int i = 0; i < 200; ++i) numerators.push_back(rng());
    for (uint64_t n : numerators) ASSERT_EQ(divider.divide(n), n / d) << n << " / " << d;
  }
}

}  // namespace
}  // namespace sorvane::columnar

/*
 * Checks that the u64 mappings keep order and survive a round trip, and that columns and views
 * built on them filter by bounds of their own type. The mapping tests work on plain values. The
 * column tests encode a few values, reopen them through typed_column and query the result, reusing
 * one row vector across queries.
 */
#include <gtest/gtest.h>

#include <compare>
#include <limits>

#include "sorvane-columnar/mapped_column_values.h"
#include "sorvane-columnar/test_support.h"
#include "sorvane-columnar/u64_based.h"

namespace sorvane::columnar {
namespace {

// A minimal date type: its two conversion functions are all that NanosTimestamp asks for, so the
// date mapping is tested without the schema's type.
struct Nanos {
  int64_t nanos;
  int64_t into_timestamp_nanos() const { return nanos; }
  static Nanos from_timestamp_nanos(int64_t n) { return Nanos{n}; }
  friend auto operator<=>(const Nanos&, const Nanos&) = default;
};

TEST(MonotonicMapping, FixedPoints) {
  using I = MonotonicMapping<int64_t>;
  using F = MonotonicMapping<double>;
  EXPECT_EQ(I::to_u64(-1), 0x7FFF'FFFF'FFFF'FFFFu);
  EXPECT_EQ(I::to_u64(0), 0x8000'0000'0000'0000u);
  EXPECT_EQ(I::to_u64(std::numeric_limits<int64_t>::min()), 0u);
  EXPECT_EQ(F::to_u64(-0.0), 0x7FFF'FFFF'FFFF'FFFFu);
  EXPECT_EQ(F::to_u64(+0.0), 0x8000'0000'0000'0000u);
  EXPECT_EQ(MonotonicMapping<Nanos>::to_u64(Nanos{-1}), 0x7FFF'FFFF'FFFF'FFFFu);
  EXPECT_EQ(MonotonicMapping<bool>::from_u64(2), true);
  // The set bit above the low 32 is dropped, which leaves 5.
  EXPECT_EQ(MonotonicMapping<uint32_t>::from_u64(0x1'0000'0005), 5u);
}

TEST(MonotonicMapping, OrderIsKeptAndRoundTrips) {
  const double doubles[] = {
      -std::numeric_limits<double>::infinity(), -1e300, -2.5, -1e-300, -0.0, 0.0, 1e-300, 3.0, 1e300,
      std::numeric_limits<double>::infinity()};
  // Neighbours are compared, so the list must stay in ascending order; -0.0 and 0.0 are equal as
  // doubles yet need distinct codes.
  for (size_t i = 0; i + 1 < std::size(doubles); ++i) {
    EXPECT_LT(MonotonicMapping<double>::to_u64(doubles[i]), MonotonicMapping<double>::to_u64(doubles[i + 1]));
  }
  for (double d : doubles) {
    const double back = MonotonicMapping<double>::from_u64(MonotonicMapping<double>::to_u64(d));
    // -0.0 == 0.0 holds, so only the sign bit shows that each zero came back with its own sign.
    EXPECT_EQ(std::signbit(back), std::signbit(d));
    EXPECT_EQ(back, d);
  }
  const int64_t ints[] = {std::numeric_limits<int64_t>::min(), -5, -1, 0, 1, std::numeric_limits<int64_t>::max()};
  for (size_t i = 0; i + 1 < std::size(ints); ++i) {
    EXPECT_LT(MonotonicMapping<int64_t>::to_u64(ints[i]), MonotonicMapping<int64_t>::to_u64(ints[i + 1]));
    EXPECT_EQ(MonotonicMapping<int64_t>::from_u64(MonotonicMapping<int64_t>::to_u64(ints[i])), ints[i]);
  }
}

// Sends the values through the whole write and read path: map to u64, serialize, load as T. The
// row ids expected by the tests are positions in this list.
template <class T>
std::shared_ptr<const ColumnValues<T>> typed_column(const std::vector<T>& values) {
  std::vector<uint64_t> mapped;
  for (const T& v : values) mapped.push_back(MonotonicMapping<T>::to_u64(v));
  std::vector<uint8_t> bytes;
  VecWriter writer(bytes);
  SpanU64Source source(mapped);
  EXPECT_TRUE(serialize_u64_based_column_values(source, kColumnValuesCodecs, writer));
  auto column = load_u64_based_column_values<T>(testing::owned(bytes));
  EXPECT_TRUE(column);
  return *column;
}

TEST(MonotonicMapping, TypedColumnsFilterByTypedRanges) {
  auto floats = typed_column<double>({-0.0, 1.5, 0.0, -3.0});
  std::vector<uint32_t> rows;
  // -0.0 maps to the code just below that of 0.0, so the range spans two codes and takes in both
  // zeros.
  floats->get_row_ids_for_value_range(-0.0, 0.0, 0, 4, rows);
  EXPECT_EQ(rows, (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(floats->min_value(), -3.0);
  EXPECT_EQ(floats->max_value(), 1.5);

  auto bools = typed_column<bool>({true, false, true, true});
  // The vector still holds 0 and 2 from the query before; the expected list shows that a query
  // replaces its output and does not append.
  bools->get_row_ids_for_value_range(true, true, 0, 4, rows);
  EXPECT_EQ(rows, (std::vector<uint32_t>{0, 2, 3}));
  EXPECT_FALSE(bools->min_value());

  auto ints = typed_column<int64_t>({-1, 0, -7, 5});
  ints->get_row_ids_for_value_range(-1, 0, 0, 4, rows);
  EXPECT_EQ(rows, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(ints->get_val(2), -7);

  auto dates = typed_column<Nanos>({Nanos{-10}, Nanos{20}});
  EXPECT_EQ(dates->get_val(0).nanos, -10);
  EXPECT_EQ(dates->max_value().nanos, 20);
}

TEST(MappedViews, ReadAndBoundMappings) {
  auto ints = typed_column<int64_t>({-1, 0, -7, 5});
  auto as_u64 = to_u64_view(ints);
  EXPECT_EQ(as_u64->get_val(0), 0x7FFF'FFFF'FFFF'FFFFu);
  EXPECT_EQ(as_u64->min_value(), MonotonicMapping<int64_t>::to_u64(-7));
  std::vector<uint32_t> rows;
  // As i64 the bounds are 0 and the largest value, so -1 and -7 fall out.
  as_u64->get_row_ids_for_value_range(0x8000'0000'0000'0000u, UINT64_MAX, 0, 4, rows);
  EXPECT_EQ(rows, (std::vector<uint32_t>{1, 3}));

  auto bools = to_u64_view(typed_column<bool>({true, false}));
  bools->get_row_ids_for_value_range(7, 7, 0, 2, rows);  // any non-zero bound is true
  EXPECT_EQ(rows, (std::vector<uint32_t>{0}));

  auto unsigned_column = typed_column<uint64_t>({1, 2, 3});
  EXPECT_EQ(to_u64_view(unsigned_column), unsigned_column);  // identity: the same column

  auto as_f64 = to_f64_view(ints);
  EXPECT_EQ(as_f64->get_val(2), -7.0);
  as_f64->get_row_ids_for_value_range(-1.9, 5.5, 0, 4, rows);  // bounds truncate to [-1, 5]
  EXPECT_EQ(rows, (std::vector<uint32_t>{0, 1, 3}));

  // Each input is truncated into both types because their limits differ: -3.7 stops at 0 as u64
  // but gives -3 as i64.
  struct Case {
    double in;
    uint64_t as_u64;
    int64_t as_i64;
  } cases[] = {
      {std::nan(""), 0, 0},
      {-3.7, 0, -3},
      {3.7, 3, 3},
      {1e30, UINT64_MAX, std::numeric_limits<int64_t>::max()},
      {-1e30, 0, std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(saturating_truncate<uint64_t>(c.in), c.as_u64) << c.in;
    EXPECT_EQ(saturating_truncate<int64_t>(c.in), c.as_i64) << c.in;
  }
}

}  // namespace
}  // namespace sorvane::columnar

// Write -> read round trip of random columns of all eight types.

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "sorvane-columnar/columnar_test_support.h"

namespace sorvane::columnar {
namespace {

using testing::open_columnar;
using testing::serialize_to_vec;

// Every value is kept as the text the reader must give back for it.
using RowValues = std::vector<std::string>;

// Expected contents of one written column. rows[r] holds the texts recorded for row r in recording
// order and stays empty where the row got no value.
struct ColumnModel {
  std::string name;
  ColumnType type;
  std::vector<RowValues> rows;
};

// Keeps the 16 address bytes raw instead of formatting them. The text only has to be equal on both
// sides, and record_random builds its expectation with the same function.
std::string ip_text(const Ipv6Addr& ip) { return std::string(ip.begin(), ip.end()); }

// `position` indexes the column's values, not its rows; run_round_trip takes it from the range
// that row_range returns. Each branch must format exactly as record_random does, or equal values
// would compare as different.
std::string value_text(const DynamicColumn& column, uint32_t position) {
  return std::visit(
      [&](const auto& c) -> std::string {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_base_of_v<DictionaryColumn, C>) {
          // Bytes terms need not be UTF-8: walk the dictionary to the ordinal.
          const uint64_t ord = c.term_ord_column.values->get_val(position);
          // The scan restarts at the first term for every value. That stays cheap because
          // record_random makes at most 21 different Bytes terms (7 digits times 3 tail lengths)
          // and 8 different Str terms.
          auto stream = c.dictionary->stream();
          EXPECT_TRUE(stream);
          while (*stream->advance()) {
            if (stream->term_ord() == ord) return std::string(stream->key().begin(), stream->key().end());
          }
          ADD_FAILURE() << "ordinal " << ord << " past the dictionary";
          return {};
        } else {
          const auto v = c.values->get_val(position);
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, Ipv6Addr>) {
            return ip_text(v);
          } else if constexpr (std::is_same_v<V, DateTimeNanos>) {
            return std::to_string(v.nanos);
          } else if constexpr (std::is_same_v<V, double>) {
            return NumericalValue::from_f64(v).debug();
          } else {
            // Covers int64, uint64 and bool. A bool is promoted to int, so it prints as 0 or 1,
            // which is what record_random returns for it.
            return std::to_string(v);
          }
        }
      },
      column);
}

// Half-open range of value positions for a row; start equals end when the row has no value.
// Dictionary columns keep their row index in the ordinal column, hence the separate branch.
ValueRange row_range(const DynamicColumn& column, uint32_t row) {
  return std::visit(
      [&](const auto& c) -> ValueRange {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_base_of_v<DictionaryColumn, C>) {
          return c.term_ord_column.value_range(row);
        } else {
          return c.value_range(row);
        }
      },
      column);
}

// Records one random value of `type` and returns its expected text.
std::string record_random(ColumnarWriter& writer, std::mt19937_64& rng, const std::string& name, ColumnType type,
                          uint32_t row) {
  // One draw decides the whole value. For the numbers and addresses an odd draw gives a widely
  // spread value and an even one a value from the small pool.
  const uint64_t r = rng();
  // Small pools make repeated values (shared terms, equal numbers) likely.
  const uint64_t small = r % 7;
  switch (type) {
    case ColumnType::I64: {
      // Even draws give -3 to 3, so negative numbers, zero and repeats all occur next to
      // full-range values.
      const int64_t v = (r & 1) ? static_cast<int64_t>(r) : static_cast<int64_t>(small) - 3;
      writer.record_numerical(row, name, NumericalValue::from_i64(v));
      return std::to_string(v);
    }
    case ColumnType::U64: {
      const uint64_t v = (r & 1) ? r : small * 1000;
      writer.record_numerical(row, name, NumericalValue::from_u64(v));
      return std::to_string(v);
    }
    case ColumnType::F64: {
      // Even draws give 0 down to -3 in steps of 0.5, with negative zero when `small` is 0. Odd
      // draws are non-negative, because the shift by 8 clears the sign bit before the cast.
      const double v = (r & 1) ? static_cast<double>(static_cast<int64_t>(r >> 8)) / 1024.0 : -0.5 * small;
      writer.record_numerical(row, name, NumericalValue::from_f64(v));
      return NumericalValue::from_f64(v).debug();
    }
    case ColumnType::Bool: writer.record_bool(row, name, r & 1); return std::to_string(r & 1);
    case ColumnType::DateTime: {
      // Whole seconds in nanoseconds, from -2 s to 4 s, so dates before the epoch are covered too.
      const int64_t v = static_cast<int64_t>(small) * 1'000'000'000 - 2'000'000'000;
      writer.record_datetime(row, name, v);
      return std::to_string(v);
    }
    case ColumnType::IpAddr: {
      Ipv6Addr ip{};
      ip[10] = ip[11] = 0xFF;
      ip[12] = 10;
      ip[15] = static_cast<uint8_t>(small);
      if (r & 1) {
        // Stretches 64 random bits over 16 bytes by moving 4 bits per byte, so neighbouring bytes
        // share a nibble.
        for (int k = 0; k < 16; ++k) ip[k] = static_cast<uint8_t>(r >> (4 * (k % 16)));
      }
      writer.record_ip_addr(row, name, ip);
      return ip_text(ip);
    }
    case ColumnType::Bytes: {
      // Up to two trailing 0xFF bytes make the value invalid as UTF-8 and give terms that are
      // prefixes of each other.
      const std::string v = "b" + std::to_string(small) + std::string(r % 3, '\xFF');
      writer.record_bytes(row, name, std::span(reinterpret_cast<const uint8_t*>(v.data()), v.size()));
      return v;
    }
    case ColumnType::Str: {
      // About half of the strings are empty. An empty string is still a recorded value and must
      // come back as one, unlike a row with no value.
      const std::string v = (r & 8) ? "" : "word" + std::to_string(small);
      writer.record_str(row, name, v);
      return v;
    }
  }
  return {};
}

// Fills a writer and a parallel model from one generator, then reads every column back and
// compares it row by row. The order of the draws is part of the test data: an added or moved rng()
// call changes what every seed produces.
void run_round_trip(uint64_t seed, uint32_t num_columns, uint32_t max_rows) {
  std::mt19937_64 rng(seed);
  const uint32_t num_rows = static_cast<uint32_t>(rng() % max_rows) + 1;
  ColumnarWriter writer;
  std::vector<ColumnModel> models;
  for (uint32_t c = 0; c < num_columns; ++c) {
    // For example, c = 2 gives col1xx and c = 3 gives its prefix col1. The first shared name is
    // col10, from c = 20 and c = 21.
    ColumnModel model;
    // Some names are shared between types, some are prefixes of others.
    model.name = "col" + std::to_string(c / 2) + (c % 5 == 0 ? "" : std::string(c % 3, 'x'));
    model.type = static_cast<ColumnType>(rng() % 8);
    // The writer keeps one numerical column per name, so two numerical types (codes 0 to 2) under
    // one name would merge into one column and no longer match two models.
    bool duplicate = false;
    for (const auto& m : models)
      duplicate |=
          (m.name == model.name &&
           (m.type == model.type || (static_cast<uint8_t>(m.type) <= 2 && static_cast<uint8_t>(model.type) <= 2)));
    if (duplicate) continue;
    // The type is fixed before any value arrives. Otherwise the recorded values would decide the
    // numerical type, and a column with the empty profile might not exist at all.
    switch (model.type) {
      case ColumnType::I64: writer.force_numerical_type(model.name, NumericalType::I64); break;
      case ColumnType::U64: writer.force_numerical_type(model.name, NumericalType::U64); break;
      case ColumnType::F64: writer.force_numerical_type(model.name, NumericalType::F64); break;
      default: writer.declare_column(model.name, model.type, false);
    }
    model.rows.resize(num_rows);
    // Profile: 0 full, 1 sparse optional, 2 multivalued, 3 empty.
    const uint64_t profile = rng() % 4;
    for (uint32_t row = 0; row < num_rows; ++row) {
      uint32_t count = 1;
      if (profile == 1) count = rng() % 4 == 0 ? 1 : 0;
      if (profile == 2) count = static_cast<uint32_t>(rng() % 4);
      if (profile == 3) count = 0;
      for (uint32_t k = 0; k < count; ++k) {
        model.rows[row].push_back(record_random(writer, rng, model.name, model.type, row));
      }
    }
    models.push_back(std::move(model));
  }

  const auto reader = open_columnar(serialize_to_vec(writer, num_rows));
  // The ASSERT macros leave only this function, so the caller's loop still goes on to the next
  // seed.
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->num_rows(), num_rows);
  for (const auto& model : models) {
    auto handles = reader->read_columns(model.name);
    ASSERT_TRUE(handles);
    // Points into `handles`, which therefore has to stay alive until the column is opened.
    const DynamicColumnHandle* handle = nullptr;
    for (const auto& h : *handles) {
      if (h.column_type == model.type) handle = &h;
    }
    ASSERT_NE(handle, nullptr) << model.name << " " << column_type_name(model.type);
    auto column = open_dynamic_column(*handle);
    ASSERT_TRUE(column) << column.error().message();
    for (uint32_t row = 0; row < num_rows; ++row) {
      const ValueRange range = row_range(*column, row);
      RowValues got;
      for (uint32_t p = range.start; p < range.end; ++p) got.push_back(value_text(*column, p));
      // The comparison is order-sensitive: values must come back in the order they were recorded
      // within the row.
      ASSERT_EQ(got, model.rows[row]) << "seed " << seed << " column " << model.name << " "
                                      << column_type_name(model.type) << " row " << row;
    }
  }
}

TEST(ColumnarRoundTrip, RandomColumnsOfEveryType) {
  for (uint64_t seed = 1; seed <= 40; ++seed) run_round_trip(seed, 16, 300);
}

// Up to 4000 columns with at most 5 rows each put the load on the column directory rather than on
// the column bodies.
TEST(ColumnarRoundTrip, ManyColumnsSpreadOverSeveralDirectoryBlocks) { run_round_trip(99, 4000, 5); }

// 70000 is an upper bound. The real row count is the first draw of seed 7, so another seed covers
// another number of rows.
TEST(ColumnarRoundTrip, RowsAcrossOptionalBlocks) {
  // Enough rows for dense and multi-block optional indexes.
  run_round_trip(7, 6, 70000);
}

}  // namespace
}  // namespace sorvane::columnar

/*
 * Builds a four-row columnar file in memory, opens it with a matching schema and checks what the
 * openers return. Each test calls open_fixture for its own copy, so the expected values all come
 * from the rows written there. Openers answer in two layers: the outer result carries errors, and
 * for the lookups by type or for text an inner optional says whether the column exists. The later
 * tests read through FirstOrDefaultColumn to pin down how defaults act in reads, range filters and
 * min/max.
 */
#include "sorvane/fastfield/fast_field_readers.h"

#include <gtest/gtest.h>

#include "sorvane-columnar/columnar_writer.h"

namespace sorvane {
namespace {

using columnar::ColumnarWriter;
using columnar::ColumnType;
using columnar::NumericalType;
using columnar::NumericalValue;

// The function pointer picks the numeric type, so one helper serves both i64 and u64 fields.
FieldEntry fast_numeric(std::string name, FieldType (*make)(NumericOptions), bool fast = true) {
  return {std::move(name), make(NumericOptions{true, false, fast, true, false})};
}

// With fast = false the field is still in the schema but is not fast, which is what the "slow"
// error cases need.
FieldEntry fast_text(std::string name, bool fast = true) {
  TextOptions o;
  o.fast = FastFieldTextOptions::is_enabled(fast);
  return {std::move(name), FieldType::text(o)};
}

// The item fields the launcher reads through the openers, and a few more.
Schema item_schema() {
  // The schema gives "mixed" a single type, u64, although the fixture also writes a Str column for
  // it; the openers are expected to find both, so they go by the columns in the file. "nothing" is
  // left out on purpose for the error cases.
  SchemaBuilder builder;
  for (auto entry :
       {fast_text("kind"), fast_text("query"), fast_text("name_exact"), fast_numeric("usage", FieldType::i64),
        fast_numeric("name_length", FieldType::i64), fast_numeric("last_modified", FieldType::i64),
        fast_numeric("count", FieldType::u64), fast_numeric("mixed", FieldType::u64), fast_text("slow", false),
        fast_numeric("empty", FieldType::i64)}) {
    EXPECT_TRUE(builder.add_field(entry));
  }
  return std::move(builder).build();
}

// Rows 0..3. usage: 5, (none), -2, 9; kind: File, Application, File, dir;
// last_modified only on row 1; count (U64) on rows 0 and 2; mixed holds a
// U64 and a Str column; empty has its column but no value.
FastFieldReaders open_fixture() {
  // Types are forced before any value is recorded. "empty" gets a column only this way, and
  // "count" has to stay U64 because the Errors test expects the I64 opener to refuse it.
  ColumnarWriter writer;
  for (const char* name : {"usage", "name_length", "last_modified", "empty"}) {
    writer.force_numerical_type(name, NumericalType::I64);
  }
  writer.force_numerical_type("count", NumericalType::U64);
  writer.force_numerical_type("mixed", NumericalType::U64);
  for (const char* name : {"kind", "query", "name_exact"}) writer.declare_column(name, ColumnType::Str, false);
  // The 0 for row 1 is only a placeholder: the loop skips that row, so it has no value rather than
  // a stored 0.
  const int64_t usage[] = {5, 0, -2, 9};
  const char* kinds[] = {"File", "Application", "File", "dir"};
  for (uint32_t row = 0; row < 4; ++row) {
    if (row != 1) writer.record_numerical(row, "usage", NumericalValue::from_i64(usage[row]));
    writer.record_numerical(row, "name_length", NumericalValue::from_i64(row + 3));
    writer.record_str(row, "kind", kinds[row]);
    writer.record_str(row, "name_exact", "n" + std::to_string(row));
  }
  writer.record_numerical(1, "last_modified", NumericalValue::from_i64(1700000000));
  writer.record_str(2, "query", "fire");
  writer.record_numerical(0, "count", NumericalValue::from_u64(10));
  writer.record_numerical(2, "count", NumericalValue::from_u64(30));
  writer.record_numerical(0, "mixed", NumericalValue::from_u64(4));
  writer.record_str(1, "mixed", "x");
  std::vector<uint8_t> bytes;
  VecWriter sink(bytes);
  // The row count is passed explicitly, so rows after a column's last value still count: "count"
  // ends at row 2 but is expected to report 4 rows.
  EXPECT_TRUE(writer.serialize(4, sink));
  auto readers = FastFieldReaders::open(FileSlice::from_bytes(OwnedBytes::from_vector(bytes)), item_schema());
  // EXPECT is used because gtest's ASSERT macros return without a value and so do not compile in a
  // function that returns one.
  EXPECT_TRUE(readers);
  return *readers;
}

std::string error_text(const EngineError& e) { return e.display(); }

TEST(FastFieldOpeners, TextColumnsOfTheItemIndex) {
  const auto readers = open_fixture();
  auto kind = fast_field_typed_column(readers, "kind");
  ASSERT_TRUE(kind && *kind);
  std::string text;
  const char* expected[] = {"File", "Application", "File", "dir"};
  for (uint32_t row = 0; row < 4; ++row) {
    // Text is read in two steps: the row gives a term ordinal, and the ordinal is turned into its
    // string in text. ASSERT stops the test on a failed lookup, so the previous row's string is
    // never compared by mistake.
    ASSERT_TRUE(*(*kind)->ord_to_str(*(*kind)->term_ord_column.first(row), text));
    EXPECT_EQ(text, expected[row]);
  }
  auto query = fast_field_typed_column(readers, "query");
  ASSERT_TRUE(query && *query);
  // "query" was written on row 2 only, so row 0 has no ordinal at all instead of one for an empty
  // string.
  EXPECT_EQ((*query)->term_ord_column.first(0), std::nullopt);
  EXPECT_TRUE((*query)->term_ord_column.first(2).has_value());
  ASSERT_TRUE(*fast_field_typed_column(readers, "name_exact"));
  // No Str column: nothing, not an error.
  auto usage_as_text = fast_field_typed_column(readers, "usage");
  ASSERT_TRUE(usage_as_text);
  EXPECT_FALSE(usage_as_text->has_value());
}

TEST(FastFieldOpeners, SignedColumnsOfTheItemIndex) {
  const auto readers = open_fixture();
  auto usage = open_fast_field_u64_column(readers, "usage");
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->first(0), 5);
  EXPECT_EQ(usage->first(1), std::nullopt);
  EXPECT_EQ(usage->first(2), -2);
  // The application reads rows without value as 0.
  FirstOrDefaultColumn<int64_t> with_default(*usage, 0);
  // Five rows make get_vals run its four-at-a-time loop once and then its tail loop. The repeated
  // row 3 shows that rows need not be distinct.
  std::vector<uint32_t> rows = {0, 1, 2, 3, 3};
  std::vector<int64_t> out(rows.size());
  with_default.get_vals(rows, out);
  EXPECT_EQ(out, (std::vector<int64_t>{5, 0, -2, 9, 9}));
  std::vector<uint32_t> matching;
  // Both bounds are inclusive: row 2 matches with -2 and row 1 through its default 0, while 5 and
  // 9 fall outside. The end of 100 is cut to the 4 rows.
  with_default.get_row_ids_for_value_range(-2, 0, 0, 100, matching);
  EXPECT_EQ(matching, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(open_fast_field_u64_column(readers, "name_length")->first(3), 6);
  EXPECT_EQ(open_fast_field_u64_column(readers, "last_modified")->first(1), 1700000000);
}

// Two kinds of failure are told apart: a field without a suitable column gives the opener's own
// schema error, while a field that is not fast gives the schema's invalid-argument error.
TEST(FastFieldOpeners, Errors) {
  const auto readers = open_fixture();
  struct Case {
    std::string what;
    std::string expected;
  } cases[] = {
      {error_text(open_fast_field_u64_column(readers, "count").error()),
       "Schema error: 'Field `count` is missing or is not configured as a fast field.'"},
      {error_text(open_fast_field_u64_column(readers, "nothing").error()),
       "Schema error: 'Field `nothing` is missing or is not configured as a fast field.'"},
      {error_text(fast_field_column_by_name(readers, "nothing", 0).error()),
       "Schema error: 'Fast field not available: 'nothing''"},
      {error_text(fast_field_column_by_name(readers, "slow", 0).error()),
       "An invalid argument was passed: 'Field \"slow\" is not configured as fast field'"},
      {error_text(fast_field_typed_column(readers, "slow").error()),
       "An invalid argument was passed: 'Field \"slow\" is not configured as fast field'"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.what, c.expected);
}

TEST(FastFieldOpeners, ByTypeAndByName) {
  const auto readers = open_fixture();
  auto u64 = fast_field_column_of_type(readers, "mixed", ColumnType::U64);
  ASSERT_TRUE(u64 && *u64);
  EXPECT_EQ((*u64)->column_type, ColumnType::U64);
  auto str = fast_field_column_of_type(readers, "mixed", ColumnType::Str);
  ASSERT_TRUE(str && *str);
  EXPECT_EQ((*str)->column_type, ColumnType::Str);
  // A type the field does not have is a success holding an empty optional, not an error.
  EXPECT_FALSE(*fast_field_column_of_type(readers, "mixed", ColumnType::Bool));
  // By name: the U64 column (lower code) wins.
  auto sorted = fast_field_column_by_name(readers, "mixed", 1);
  ASSERT_TRUE(sorted);
  EXPECT_EQ((*sorted)->get_val(0), 4u);
  // Row 1 holds only the Str value "x", so the U64 view gives the order 1 default.
  EXPECT_EQ((*sorted)->get_val(1), 0u);
}

TEST(FastFieldOpeners, FirstOrDefaultDefaults) {
  const auto readers = open_fixture();
  struct Case {
    uint8_t order;
    uint64_t default_value;
  } cases[] = {{0, UINT64_MAX}, {1, 0}};
  for (const auto& c : cases) {
    auto count = fast_field_column_by_name(readers, "count", c.order);
    ASSERT_TRUE(count);
    // The first star unwraps the result and the second the shared pointer; count keeps the column
    // alive while this reference is used.
    const auto& column = **count;
    EXPECT_EQ(column.num_vals(), 4u);
    std::vector<uint64_t> values;
    for (uint64_t v : column.iter()) values.push_back(v);
    EXPECT_EQ(values, (std::vector<uint64_t>{10, c.default_value, 30, c.default_value}));
    // Rows whose default lies in the range count.
    std::vector<uint32_t> rows;
    // With lo equal to hi equal to the default, only the two rows without a value can match.
    column.get_row_ids_for_value_range(c.default_value, c.default_value, 0, 4, rows);
    EXPECT_EQ(rows, (std::vector<uint32_t>{1, 3}));
    // The range filter appends to its output, so old matches must be cleared first.
    rows.clear();
    // Row 0 holds 10 but lies before the window [1, 3), and row 1's default is outside 10 to 30,
    // which leaves row 2.
    column.get_row_ids_for_value_range(10, 30, 1, 3, rows);
    EXPECT_EQ(rows, std::vector<uint32_t>{2});
    // Min and max ignore defaults: with order 1 the rows without a value read as 0, yet the
    // minimum stays 10.
    EXPECT_EQ(column.min_value(), 10u);
    EXPECT_EQ(column.max_value(), 30u);
  }
  // A signed column seen as u64: sign bit flipped, order kept.
  auto usage = fast_field_column_by_name(readers, "usage", 1);
  ASSERT_TRUE(usage);
  // -2 becomes 2^63 - 2 and 5 becomes 2^63 + 5, so unsigned comparison keeps the signed order.
  EXPECT_LT((*usage)->get_val(2), (*usage)->get_val(0));
  EXPECT_EQ((*usage)->get_val(0), (uint64_t{1} << 63) + 5);
  // A column with no values at all still opens; every row is the default.
  auto empty = fast_field_column_by_name(readers, "empty", 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ((*empty)->get_val(2), UINT64_MAX);
}

}  // namespace
}  // namespace sorvane

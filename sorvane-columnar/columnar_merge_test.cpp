/*
 * Builds small columnar files in memory, merges them and compares the reopened result with
 * expected directories, types, rows, dictionaries and cardinalities. Inputs come from a
 * ColumnarWriter through columnar(), or from hand-placed bytes through fast_file(), which makes
 * damaged entries and an old format version possible. try_merge hands errors back for the tests
 * that expect them, while merge reports an error as a test failure. Cell values are compared as
 * text through rows_of, so one Rows type serves all column types. One test near the end uses
 * generated data and derives its expectation from the inputs alone: the merged rows are the kept
 * input rows, in order.
 */
#include "sorvane-columnar/columnar_merge.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sorvane-columnar/column_index_writer.h"
#include "sorvane-columnar/columnar_serializer.h"
#include "sorvane-columnar/columnar_test_support.h"
#include "sorvane-columnar/monotonic_mapping.h"
#include "sorvane-columnar/test_support.h"
#include "sorvane-columnar/term_merger.h"
#include "sorvane-columnar/u64_based.h"
#include "sorvane-common/little_endian.h"
#include "sorvane-sstable/sstable_writer.h"

namespace sorvane::columnar {
namespace {

using testing::cardinality_of;
using testing::open_columnar;
using testing::serialize_to_vec;

using Reader = std::shared_ptr<const ColumnarReader>;
// One cell per row: the row's values as text, in value order.
using Rows = std::vector<std::vector<std::string>>;

// The smallest U64 value that no longer fits I64. Together with kI64Max it brackets the limit at
// which conversions to I64 start to fail.
constexpr uint64_t kTwoPow63 = uint64_t{1} << 63;
constexpr uint64_t kI64Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// The row count is given apart from the recorded values, so an input can have rows, even trailing
// ones, that hold no value.
Reader columnar(uint32_t num_rows, const std::function<void(ColumnarWriter&)>& fill) {
  ColumnarWriter writer;
  fill(writer);
  return open_columnar(serialize_to_vec(writer, num_rows));
}

// Returns the error of the merge or of reopening its output. Reading back through ColumnarReader
// means the tests judge the written bytes rather than the merge's internal state.
IoResult<Reader> try_merge(const std::vector<Reader>& inputs, const MergeRowOrder& order,
                           const std::vector<RequiredColumn>& required = {}) {
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  VecWriter out(*bytes);
  SORVANE_TRY(merge_columnars(inputs, required, order, out));
  return ColumnarReader::open(FileSlice::from_bytes(OwnedBytes::from_vector(*bytes)));
}

Reader merge(const std::vector<Reader>& inputs, const MergeRowOrder& order,
             const std::vector<RequiredColumn>& required = {}) {
  auto merged = try_merge(inputs, order, required);
  // The message is evaluated only if the expectation fails, so error() is not asked of a
  // successful result. The null reader then lets callers stop at ASSERT_TRUE.
  EXPECT_TRUE(merged) << merged.error().message();
  return merged ? *merged : nullptr;
}

MergeRowOrder stacked(const std::vector<Reader>& inputs) { return MergeRowOrder::stack(merge_row_mapping_new(inputs)); }

// Starts with each row alive and clears the listed ones. The result always has num_rows bits,
// which the merge compares with the input's row count.
DeleteBitSet alive_except(uint32_t num_rows, std::vector<uint32_t> deleted) {
  auto builder = AliveBitsBuilder::all_alive(num_rows);
  for (uint32_t d : deleted) builder.delete_doc(d);
  return builder.freeze();
}

// The alive rows of every input, input after input.
MergeRowOrder shuffled(const std::vector<Reader>& inputs, std::vector<std::optional<DeleteBitSet>> alive) {
  // The alive vector needs one slot per input. Inputs of 3 and 2 rows with row 1 of the first
  // deleted give {0,0}, {0,2}, {1,0}, {1,1}, the sequence the merge insists on.
  std::vector<RowAddr> mapping;
  for (uint32_t i = 0; i < inputs.size(); ++i) {
    for (uint32_t row = 0; row < inputs[i]->num_rows(); ++row) {
      if (!alive[i] || alive[i]->is_alive(row)) mapping.push_back(RowAddr{i, row});
    }
  }
  return MergeRowOrder::shuffled(std::move(mapping), std::move(alive));
}

std::vector<std::pair<std::string, ColumnType>> directory_of(const ColumnarReader& reader) {
  std::vector<std::pair<std::string, ColumnType>> keys;
  auto stream = reader.directory().stream();
  while (*stream->advance()) {
    const auto key = stream->key();
    // The last byte of a key is the type code and the byte before it the 0x00 separator, so the
    // name is everything but the last two bytes.
    keys.emplace_back(std::string(key.begin(), key.end() - 2), static_cast<ColumnType>(key.back()));
  }
  return keys;
}

// An address is reduced to its last byte, so test addresses must differ there to be told apart.
// Bools go through the integer overload and read as "1" and "0".
template <class T>
std::string text_of(const T& v) {
  if constexpr (std::is_same_v<T, Ipv6Addr>) {
    return std::to_string(v[15]);
  } else if constexpr (std::is_same_v<T, DateTimeNanos>) {
    return std::to_string(v.nanos);
  } else if constexpr (std::is_same_v<T, double>) {
    return NumericalValue::from_f64(v).debug();
  } else {
    return std::to_string(v);
  }
}

// Reads a whole column into one cell per row. Rows without a value stay as empty cells, so the
// result has num_rows entries whatever the column holds.
Rows rows_of(const ColumnarReader& reader, const std::string& name, ColumnType type) {
  const DynamicColumn column = testing::open_column(reader, name, type);
  Rows rows(reader.num_rows());
  std::visit(
      [&](const auto& c) {
        // Dictionary columns are recognised at compile time by their ordinal column. Their
        // ordinals are resolved to terms, so two files with different ordinals for the same text
        // still compare equal.
        if constexpr (requires { c.term_ord_column; }) {
          for (uint32_t r = 0; r < reader.num_rows(); ++r) {
            std::vector<uint64_t> ords;
            c.term_ord_column.values_for_row(r, ords);
            for (uint64_t ord : ords) {
              std::string term;
              EXPECT_TRUE(*c.ord_to_str(ord, term));
              rows[r].push_back(term);
            }
          }
        } else {
          using T = std::decay_t<decltype(c.values->get_val(0))>;
          for (uint32_t r = 0; r < reader.num_rows(); ++r) {
            std::vector<T> values;
            c.values_for_row(r, values);
            for (const T& v : values) rows[r].push_back(text_of(v));
          }
        }
      },
      column);
  return rows;
}

// Lists the terms as stored, including ones that no row uses, which rows_of cannot show. A column
// that is not text gives an empty list.
std::vector<std::string> dictionary_terms(const ColumnarReader& reader, const std::string& name, ColumnType type) {
  const DynamicColumn column = testing::open_column(reader, name, type);
  const auto* dictionary = std::get_if<StrColumn>(&column);
  std::vector<std::string> terms;
  if (dictionary == nullptr) return terms;
  auto stream = dictionary->dictionary->stream();
  while (*stream->advance()) terms.emplace_back(stream->key().begin(), stream->key().end());
  return terms;
}

Cardinality cardinality_in(const ColumnarReader& reader, const std::string& name, ColumnType type) {
  return std::visit(
      [](const auto& c) {
        // A dictionary column has its row index on the ordinal column, so the cardinality is taken
        // from there.
        if constexpr (requires { c.term_ord_column; }) {
          return cardinality_of(c.term_ord_column);
        } else {
          return cardinality_of(c);
        }
      },
      testing::open_column(reader, name, type));
}

// A ".fast" file with hand-made directory entries over `area`.
Reader fast_file(const std::vector<uint8_t>& area,
                 const std::vector<std::pair<std::vector<uint8_t>, SSTableRange>>& keys, uint32_t num_rows,
                 uint32_t format_version = kColumnarFormatVersion) {
  // The file is the column area, the directory, then a 20-byte tail: directory length in 8 bytes,
  // then row count, format version and magic in 4 bytes each. The row count thus starts 12 bytes
  // before the end.
  std::vector<uint8_t> bytes = area;
  std::vector<uint8_t> directory;
  VecWriter directory_out(directory);
  SSTableWriter writer(directory_out, SSTableValueKind::Range);
  for (const auto& [key, range] : keys) EXPECT_TRUE(writer.insert_dict_key(key, range));
  EXPECT_TRUE(writer.finish_with_index_v3());
  bytes.insert(bytes.end(), directory.begin(), directory.end());
  write_u64(directory.size(), bytes);
  write_u32(num_rows, bytes);
  write_u32(format_version, bytes);
  write_u32(kColumnarMagic, bytes);
  return open_columnar(bytes);
}

// key_of("f", 1) gives 'f', 0x00, 0x01. The code is not checked, so that keys with the unknown
// codes 8 and 255 can be built.
std::vector<uint8_t> key_of(std::string_view name, uint8_t code) {
  std::vector<uint8_t> key(name.begin(), name.end());
  key.push_back(0);
  key.push_back(code);
  return key;
}

// ---- grouping ----

TEST(CollectColumnsForMerge, GroupsByNameBytesThenCategory) {
  const Reader first = columnar(2, [](ColumnarWriter& w) {
    // Forces U64 so that the two inputs disagree on the type of "price" and still have to meet in
    // one Numerical group.
    w.force_numerical_type("price", NumericalType::U64);
    w.record_numerical(0, "price", NumericalValue::from_u64(1));
    w.record_str(0, "price", "cheap");
    w.record_numerical(0, "ab", NumericalValue::from_i64(1));
  });
  const Reader second = columnar(2, [](ColumnarWriter& w) {
    w.record_numerical(1, "price", NumericalValue::from_i64(-1));
    w.record_numerical(1, "a", NumericalValue::from_i64(1));
  });
  // "zz" is in neither input and must still get a group. For "price" the required I64 is recorded
  // beside the slots, which keep the types of the inputs.
  const std::vector<RequiredColumn> required = {{"zz", ColumnType::Bool}, {"price", ColumnType::I64}};
  auto groups = collect_columns_for_merge(std::vector<Reader>{first, second}, required);
  ASSERT_TRUE(groups) << groups.error().message();

  struct Expected {
    std::string name;
    ColumnTypeCategory category;
    std::optional<ColumnType> slot0, slot1, required;
  };
  // Listed in map order: "a" before "ab" because a prefix sorts first, then the two "price" groups
  // with Numerical ahead of Str. The size assertion below keeps expected[k++] within this list.
  const std::vector<Expected> expected = {
      {"a", ColumnTypeCategory::Numerical, std::nullopt, ColumnType::I64, std::nullopt},
      {"ab", ColumnTypeCategory::Numerical, ColumnType::I64, std::nullopt, std::nullopt},
      {"price", ColumnTypeCategory::Numerical, ColumnType::U64, ColumnType::I64, ColumnType::I64},
      {"price", ColumnTypeCategory::Str, ColumnType::Str, std::nullopt, std::nullopt},
      {"zz", ColumnTypeCategory::Bool, std::nullopt, std::nullopt, ColumnType::Bool},
  };
  ASSERT_EQ(groups->size(), expected.size());
  size_t k = 0;
  for (const auto& [key, group] : *groups) {
    const Expected& e = expected[k++];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(key.name, e.name);
    EXPECT_EQ(key.category, e.category);
    ASSERT_EQ(group.columns.size(), 2u);
    const auto type_in = [](const std::optional<DynamicColumnHandle>& h) {
      return h ? std::optional(h->column_type) : std::nullopt;
    };
    EXPECT_EQ(type_in(group.columns[0]), e.slot0);
    EXPECT_EQ(type_in(group.columns[1]), e.slot1);
    EXPECT_EQ(group.required_column_type, e.required);
  }
}

TEST(CollectColumnsForMerge, RequiredColumnsOfOneCategoryMustAgree) {
  // U64 and F64 fall into one category and clash, a repeated U64 agrees with itself, and U64 with
  // Str makes two separate groups.
  struct Case {
    ColumnType first, second;
    bool conflict;
  } cases[] = {
      {ColumnType::U64, ColumnType::F64, true},
      {ColumnType::U64, ColumnType::U64, false},
      {ColumnType::U64, ColumnType::Str, false},
  };
  for (const auto& c : cases) {
    const std::vector<RequiredColumn> required = {{"f", c.first}, {"f", c.second}};
    // No input is needed, since the requirements are compared with each other before a directory
    // is read.
    auto groups = collect_columns_for_merge({}, required);
    EXPECT_EQ(!groups, c.conflict);
    if (!groups) {
      EXPECT_EQ(groups.error().kind(), IoErrorKind::InvalidInput);
      EXPECT_EQ(groups.error().message(),
                "Required column conflicts with another required column of the same type category.");
    }
  }
}

TEST(CollectColumnsForMerge, DamagedDirectoryEntriesAreInvalidData) {
  // The content of the area does not matter, because the entries are refused before a column is
  // opened. Its length does: a range ending at 17 lies one byte past it.
  const std::vector<uint8_t> area(16, 0);
  // The first two keys are well formed but carry unknown codes. The last two are malformed: one
  // byte is too short for separator and code, and 'f', 1, 1 has no 0x00 before its code.
  struct Case {
    std::vector<uint8_t> key;
    SSTableRange range;
    std::string message;
  } cases[] = {
      {key_of("f", 8), {0, 16}, "Unknown column code `8`"},
      {key_of("f", 255), {0, 16}, "Unknown column code `255`"},
      {key_of("f", 1), {0, 17}, "SSTable corruption"},
      {{0x01}, {0, 16}, "Corrupted column directory: malformed column key"},
      {{'f', 0x01, 0x01}, {0, 16}, "Corrupted column directory: malformed column key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Reader damaged = fast_file(area, {{c.key, c.range}}, 1);
    auto groups = collect_columns_for_merge(std::vector<Reader>{damaged}, {});
    ASSERT_FALSE(groups);
    EXPECT_EQ(groups.error().kind(), IoErrorKind::InvalidData);
    EXPECT_EQ(groups.error().message(), c.message);
    // The order matches the one row the file claims. Otherwise the row order check, which runs
    // first, would answer with its own error.
    auto merged = try_merge({damaged}, MergeRowOrder::stack({1}));
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().message(), c.message);
  }
}

TEST(MergeRowMappingNew, RunningRowCounts) {
  // The empty input in the middle must repeat the running total 3 rather than be left out.
  const std::vector<Reader> inputs = {columnar(3, [](ColumnarWriter&) {}), columnar(0, [](ColumnarWriter&) {}),
                                      columnar(5, [](ColumnarWriter&) {})};
  EXPECT_EQ(merge_row_mapping_new(inputs), (std::vector<uint32_t>{3, 3, 8}));
  EXPECT_EQ(merge_row_mapping_new({}), std::vector<uint32_t>{});
}

// ---- term merging ----

std::shared_ptr<const SSTable> dictionary(const std::vector<std::string>& keys) {
  std::vector<uint8_t> bytes;
  VecWriter out(bytes);
  SSTableWriter writer(out, SSTableValueKind::Void);
  // Callers list the keys in ascending order, the order in which a sorted table is built. A key's
  // position in the list is its term ordinal.
  for (const auto& key : keys)
    EXPECT_TRUE(writer.insert(std::span(reinterpret_cast<const uint8_t*>(key.data()), key.size())));
  EXPECT_TRUE(writer.finish_with_index_v3());
  return std::make_shared<const SSTable>(*SSTable::open(FileSlice::from_bytes(OwnedBytes::from_vector(bytes))));
}

TEST(TermMerger, YieldsEachKeyOnceWithItsHolders) {
  const auto first = dictionary({"b", "d"});
  const auto second = dictionary({"a", "b"});
  std::vector<std::pair<uint64_t, SSTableStreamer>> streams;
  streams.emplace_back(0, *first->stream());
  streams.emplace_back(1, *second->stream());
  TermMerger merger(std::move(streams));

  // A step reads as the key followed by segment:ordinal pairs. "b" is term 0 of the first
  // dictionary and term 1 of the second, hence "b 0:0 1:1".
  std::vector<std::string> steps;
  while (*merger.advance()) {
    std::string step(merger.key().begin(), merger.key().end());
    for (const auto& item : merger.current_items()) {
      step += " " + std::to_string(item.segment_ord) + ":" + std::to_string(item.term_ord());
    }
    steps.push_back(step);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"a 1:0", "b 0:0 1:1", "d 0:1"}));
  // Asking again after the end must go on answering false.
  EXPECT_FALSE(*merger.advance());
}

// ---- column types ----

NumericalValue nv(NumericalType type, int64_t v) {
  // Every type except I64 takes the U64 path, so v has to be non-negative unless the type is I64.
  return type == NumericalType::I64 ? NumericalValue::from_i64(v) : NumericalValue::from_u64(static_cast<uint64_t>(v));
}

// One value per row gives a full column. The type is forced so that small non-negative values stay
// U64 when a case asks for it.
Reader numeric_input(NumericalType type, const std::vector<NumericalValue>& values) {
  return columnar(static_cast<uint32_t>(values.size()), [&](ColumnarWriter& w) {
    w.force_numerical_type("price", type);
    for (uint32_t row = 0; row < values.size(); ++row) w.record_numerical(row, "price", values[row]);
  });
}

// Both ends are included: -5 to 5 gives 11 values.
std::vector<NumericalValue> range_of(NumericalType type, int64_t lo, int64_t hi) {
  std::vector<NumericalValue> values;
  for (int64_t v = lo; v <= hi; ++v) values.push_back(nv(type, v));
  return values;
}

std::string expected_text(const NumericalValue& v, ColumnType target) {
  const bool is_i64 = v.type == NumericalType::I64;
  switch (target) {
    case ColumnType::I64: return std::to_string(is_i64 ? v.i64 : static_cast<int64_t>(v.u64));
    case ColumnType::U64: return std::to_string(is_i64 ? static_cast<uint64_t>(v.i64) : v.u64);
    // Uses the same debug text as text_of does for doubles, so expected and merged values are
    // formatted alike.
    default: return NumericalValue::from_f64(is_i64 ? static_cast<double>(v.i64) : static_cast<double>(v.u64)).debug();
  }
}

TEST(MergeColumnars, MixedNumericalTypesSettleOnOneType) {
  using NT = NumericalType;
  const auto u = [](uint64_t v) { return NumericalValue::from_u64(v); };
  const auto i = [](int64_t v) { return NumericalValue::from_i64(v); };
  // In the first case -5 rules out U64 while a U64 maximum of 10 leaves I64 possible. In the
  // second, -5 rules out U64 and 2^63 rules out I64, so F64 remains. In the third nothing is
  // negative, so 2^63 rules out I64 alone and U64 wins.
  struct Case {
    std::string label;
    NT first_type;
    std::vector<NumericalValue> first;
    NT second_type;
    std::vector<NumericalValue> second;
    ColumnType expected;
  } cases[] = {
      {"U64 1..10 with I64 -5..5", NT::U64, range_of(NT::U64, 1, 10), NT::I64, range_of(NT::I64, -5, 5),
       ColumnType::I64},
      {"I64 -5..7 with U64 3..2^63", NT::I64, range_of(NT::I64, -5, 7), NT::U64, {u(3), u(kTwoPow63)}, ColumnType::F64},
      {"I64 0..10 with U64 5..2^63", NT::I64, range_of(NT::I64, 0, 10), NT::U64, {u(5), u(kTwoPow63)}, ColumnType::U64},
      {"U64 up to 2^63-1 with I64 -1", NT::U64, {u(0), u(kI64Max)}, NT::I64, {i(-1)}, ColumnType::F64},
      {"U64 up to 2^63-1 with I64 0..4", NT::U64, {u(0), u(kI64Max)}, NT::I64, {i(0), i(4)}, ColumnType::U64},
      {"U64 up to 2^63-2 with I64 -1", NT::U64, {u(0), u(kI64Max - 1)}, NT::I64, {i(-1)}, ColumnType::I64},
  };
  // The last three cases sit on the limit. With I64 -1 beside it, a U64 maximum of 2^63 - 1 gives
  // F64 but 2^63 - 2 gives I64; with I64 0 to 4, 2^63 - 1 gives U64.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<Reader> inputs = {numeric_input(c.first_type, c.first), numeric_input(c.second_type, c.second)};
    const Reader merged = merge(inputs, stacked(inputs));
    ASSERT_TRUE(merged);
    EXPECT_EQ(directory_of(*merged), (std::vector<std::pair<std::string, ColumnType>>{{"price", c.expected}}));
    Rows expected;
    // Under Stack the rows of the first input come before those of the second, with one value on
    // each.
    for (const auto* values : {&c.first, &c.second}) {
      for (const auto& v : *values) expected.push_back({expected_text(v, c.expected)});
    }
    EXPECT_EQ(rows_of(*merged, "price", c.expected), expected);
  }
}

TEST(MergeColumnars, RequiredNumericalTypeCoercesOrFails) {
  using NT = NumericalType;
  // The required type replaces the automatic choice, so one input is enough. 2^63 - 1 must convert
  // to I64 here although an automatic choice among mixed types would avoid I64 for it.
  struct Case {
    std::string label;
    NT input_type;
    std::vector<NumericalValue> values;
    ColumnType required;
    bool fails;
  } cases[] = {
      {"I64 -3..2 required U64", NT::I64, range_of(NT::I64, -3, 2), ColumnType::U64, true},
      {"I64 0..2 required U64", NT::I64, range_of(NT::I64, 0, 2), ColumnType::U64, false},
      {"U64 up to 2^63-1 required I64",
       NT::U64,
       {nv(NT::U64, 1), NumericalValue::from_u64(kI64Max)},
       ColumnType::I64,
       false},
      {"U64 2^63 required I64", NT::U64, {NumericalValue::from_u64(kTwoPow63)}, ColumnType::I64, true},
      {"F64 required I64", NT::F64, {NumericalValue::from_f64(0.5)}, ColumnType::I64, true},
      {"F64 required U64", NT::F64, {NumericalValue::from_f64(0.5)}, ColumnType::U64, true},
      {"U64 required F64", NT::U64, range_of(NT::U64, 0, 3), ColumnType::F64, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<Reader> inputs = {numeric_input(c.input_type, c.values)};
    auto merged = try_merge(inputs, stacked(inputs), {{"price", c.required}});
    // Has to be an assertion: below it, error() is read when a failure was expected and the merged
    // reader is dereferenced when it was not.
    ASSERT_EQ(!merged, c.fails);
    if (c.fails) {
      EXPECT_EQ(merged.error().kind(), IoErrorKind::InvalidInput);
      // The empty message sets a refused numerical conversion apart from a category mismatch,
      // whose message names both types.
      EXPECT_EQ(merged.error().message(), "");
      continue;
    }
    Rows expected;
    for (const auto& v : c.values) expected.push_back({expected_text(v, c.required)});
    EXPECT_EQ(rows_of(**merged, "price", c.required), expected);
  }
}

// ---- which columns are written ----

TEST(MergeColumnars, ColumnsWithoutKeptValuesAreDroppedUnlessRequired) {
  // "gone" has a value only on row 1 of the first input, which is deleted.
  const std::vector<Reader> inputs = {columnar(3,
                                               [](ColumnarWriter& w) {
                                                 w.record_numerical(1, "gone", NumericalValue::from_i64(7));
                                                 w.record_numerical(0, "kept", NumericalValue::from_i64(1));
                                               }),
                                      columnar(2, [](ColumnarWriter&) {})};
  // The first input keeps rows 0 and 2 and the second both of its rows, so the merged file has 4.
  const auto order = shuffled(inputs, {alive_except(3, {1}), std::nullopt});
  // Unless required, "gone" disappears. "absent" and "flag" are in no input and come from the
  // requirement alone. The expected directories are in name order, not in the order of the
  // requirements.
  struct Case {
    std::vector<RequiredColumn> required;
    std::vector<std::pair<std::string, ColumnType>> directory;
  } cases[] = {
      {{}, {{"kept", ColumnType::I64}}},
      {{{"gone", ColumnType::I64}}, {{"gone", ColumnType::I64}, {"kept", ColumnType::I64}}},
      {{{"absent", ColumnType::Str}, {"flag", ColumnType::Bool}},
       {{"absent", ColumnType::Str}, {"flag", ColumnType::Bool}, {"kept", ColumnType::I64}}},
  };
  for (const auto& c : cases) {
    const Reader merged = merge(inputs, order, c.required);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->num_rows(), 4u);
    EXPECT_EQ(directory_of(*merged), c.directory);
    // Row 0 of the first input stays merged row 0; the other three kept rows have no value for
    // "kept".
    EXPECT_EQ(rows_of(*merged, "kept", ColumnType::I64), (Rows{{"1"}, {}, {}, {}}));
    for (const auto& required : c.required) {
      EXPECT_EQ(rows_of(*merged, required.name, required.column_type), Rows(4));
      // With rows but no values the column cannot be Full, so it has to read back as Optional.
      EXPECT_EQ(cardinality_in(*merged, required.name, required.column_type), Cardinality::Optional);
    }
  }
  // Under Stack nothing is deleted and "gone" stays.
  const Reader merged = merge(inputs, stacked(inputs));
  EXPECT_EQ(rows_of(*merged, "gone", ColumnType::I64), (Rows{{}, {"7"}, {}, {}, {}}));
}

TEST(MergeColumnars, NonNumericalTypesKeepTheirValues) {
  // The two addresses differ in their last byte, the one text_of prints, so they show up as "1"
  // and "9".
  const Ipv6Addr ip1 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 1};
  const Ipv6Addr ip9 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 9};
  const std::vector<Reader> inputs = {columnar(2,
                                               [&](ColumnarWriter& w) {
                                                 w.record_bool(0, "b", true);
                                                 w.record_datetime(1, "d", -5);
                                                 w.record_ip_addr(0, "ip", ip9);
                                                 w.record_ip_addr(1, "ip", ip1);
                                                 // 0xFF never occurs in UTF-8 text and 0x00 is the
                                                 // separator in directory keys; a bytes value may
                                                 // hold both.
                                                 const uint8_t raw[] = {0xFF, 0x00};
                                                 w.record_bytes(1, "raw", raw);
                                               }),
                                      columnar(2, [&](ColumnarWriter& w) {
                                        w.record_bool(1, "b", false);
                                        w.record_datetime(0, "d", 1000);
                                        // Recorded with the greater address first. The merged row
                                        // is expected as "9", "1", so values within a row keep
                                        // their order and are not sorted.
                                        w.record_ip_addr(1, "ip", ip9);
                                        w.record_ip_addr(1, "ip", ip1);
                                      })};
  const Reader merged = merge(inputs, stacked(inputs));
  ASSERT_TRUE(merged);
  EXPECT_EQ(directory_of(*merged), (std::vector<std::pair<std::string, ColumnType>>{{"b", ColumnType::Bool},
                                                                                    {"d", ColumnType::DateTime},
                                                                                    {"ip", ColumnType::IpAddr},
                                                                                    {"raw", ColumnType::Bytes}}));
  EXPECT_EQ(rows_of(*merged, "b", ColumnType::Bool), (Rows{{"1"}, {}, {}, {"0"}}));
  EXPECT_EQ(rows_of(*merged, "d", ColumnType::DateTime), (Rows{{}, {"-5"}, {"1000"}, {}}));
  EXPECT_EQ(rows_of(*merged, "ip", ColumnType::IpAddr), (Rows{{"9"}, {"1"}, {}, {"9", "1"}}));
  const DynamicColumn raw = testing::open_column(*merged, "raw", ColumnType::Bytes);
  const auto& bytes = std::get<BytesColumn>(raw);
  EXPECT_EQ(bytes.num_terms(), 1u);
  // The single term has ordinal 0 and belongs to merged row 1, where the first input recorded it;
  // row 0 has no value.
  EXPECT_EQ(bytes.term_ord_column.first(1), std::optional<uint64_t>(0));
  EXPECT_EQ(bytes.term_ord_column.first(0), std::nullopt);
}

// ---- dictionaries ----

Reader str_input(const Rows& rows) {
  // Each inner list is one row. An empty list records nothing but still counts as a row of the
  // input.
  return columnar(static_cast<uint32_t>(rows.size()), [&](ColumnarWriter& w) {
    for (uint32_t row = 0; row < rows.size(); ++row) {
      for (const auto& term : rows[row]) w.record_str(row, "s", term);
    }
  });
}

TEST(MergeColumnars, DictionariesKeepTheTermsOfKeptRows) {
  // The deletion cases differ in who else holds the term. With "b" deleted in the first input and
  // alive in the second, the terms are "a" and "b". With "b" deleted in both, only "a" and "c" are
  // left.
  struct Case {
    std::string label;
    std::vector<Rows> inputs;
    std::vector<std::vector<uint32_t>> deleted;  // per input; none at all: Stack
    std::vector<std::string> terms;
    Rows rows;
  } cases[] = {
      {"one term in three inputs", {{{"x"}}, {{"x"}, {"y"}}, {{"x"}}}, {}, {"x", "y"}, {{"x"}, {"x"}, {"y"}, {"x"}}},
      {"an input without the column", {{{"b"}}, {{}, {}}}, {}, {"b"}, {{"b"}, {}, {}}},
      {"a prefix sorts first", {{{"ab"}}, {{"a"}}}, {}, {"a", "ab"}, {{"ab"}, {"a"}}},
      {"several values per row",
       {{{"a", "b"}, {"c"}}, {{"b", "z"}}},
       {},
       {"a", "b", "c", "z"},
       {{"a", "b"}, {"c"}, {"b", "z"}}},
      {"a term of deleted rows only disappears",
       {{{"a"}, {"b"}, {"c"}}, {{"d"}}},
       {{1}, {}},
       {"a", "c", "d"},
       {{"a"}, {"c"}, {"d"}}},
      {"a term also held by an input without deletions stays",
       {{{"a"}, {"b"}}, {{"b"}}},
       {{1}, {}},
       {"a", "b"},
       {{"a"}, {"b"}}},
      {"a term deleted in every input that holds it",
       {{{"a"}, {"b"}}, {{"b"}, {"c"}}},
       {{1}, {0}},
       {"a", "c"},
       {{"a"}, {"c"}}},
      {"every row deleted", {{{"a"}, {"b"}}, {{"c"}}}, {{0, 1}, {}}, {"c"}, {{"c"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Reader> inputs;
    for (const Rows& rows : c.inputs) inputs.push_back(str_input(rows));
    MergeRowOrder order = stacked(inputs);
    if (!c.deleted.empty()) {
      std::vector<std::optional<DeleteBitSet>> alive;
      for (size_t i = 0; i < inputs.size(); ++i) {
        // An input without deletions gets an empty slot instead of a bitset with all rows alive,
        // so one order can mix both kinds of slot.
        if (c.deleted[i].empty()) {
          alive.emplace_back();
        } else {
          alive.emplace_back(alive_except(inputs[i]->num_rows(), c.deleted[i]));
        }
      }
      order = shuffled(inputs, std::move(alive));
    }
    const Reader merged = merge(inputs, order);
    ASSERT_TRUE(merged);
    // The terms are checked apart from the rows because a leftover term that no row uses would
    // leave the rows correct.
    EXPECT_EQ(dictionary_terms(*merged, "s", ColumnType::Str), c.terms);
    EXPECT_EQ(rows_of(*merged, "s", ColumnType::Str), c.rows);
  }
}

TEST(MergeColumnars, RequiredTextColumnWithoutValuesHasAnEmptyDictionary) {
  // Three rows in all and not one value, so the requirement is the only reason the column is
  // written.
  const std::vector<Reader> inputs = {str_input({{}, {}}), str_input({{}})};
  const Reader merged = merge(inputs, stacked(inputs), {{"s", ColumnType::Str}});
  ASSERT_TRUE(merged);
  EXPECT_EQ(directory_of(*merged), (std::vector<std::pair<std::string, ColumnType>>{{"s", ColumnType::Str}}));
  // The dictionary must still open and stream although it has no terms.
  EXPECT_EQ(dictionary_terms(*merged, "s", ColumnType::Str), std::vector<std::string>{});
  EXPECT_EQ(rows_of(*merged, "s", ColumnType::Str), Rows(3));
}

// ---- column indexes ----

using RowsI64 = std::vector<std::vector<int64_t>>;

Reader i64_input(const RowsI64& rows) {
  return columnar(static_cast<uint32_t>(rows.size()), [&](ColumnarWriter& w) {
    for (uint32_t row = 0; row < rows.size(); ++row) {
      for (int64_t v : rows[row]) w.record_numerical(row, "v", NumericalValue::from_i64(v));
    }
  });
}

TEST(MergeColumnars, CardinalityFollowsTheKeptRows) {
  // The result depends on the kept rows, not on the input's index. Rows {1} and {2, 3} are
  // Multivalued, but with row 1 deleted each remaining row has one value and the merge is Full.
  // Deleting the row without a value has the same effect, while keeping it gives Optional.
  struct Case {
    std::string label;
    RowsI64 first, second;
    std::vector<uint32_t> deleted;  // in the first input; none: Stack
    Cardinality expected;
    Rows rows;
  } cases[] = {
      {"all full", {{1}, {2}}, {{3}}, {}, Cardinality::Full, {{"1"}, {"2"}, {"3"}}},
      {"an input without the column", {{1}, {2}}, {{}}, {}, Cardinality::Optional, {{"1"}, {"2"}, {}}},
      {"multivalued, stacked", {{1}, {2, 3}}, {{4}}, {}, Cardinality::Multivalued, {{"1"}, {"2", "3"}, {"4"}}},
      {"multivalued row deleted", {{1}, {2, 3}}, {{4}}, {1}, Cardinality::Full, {{"1"}, {"4"}}},
      {"null row deleted", {{1}, {}}, {{4}}, {1}, Cardinality::Full, {{"1"}, {"4"}}},
      {"null row kept", {{1}, {}, {2}}, {{4}}, {2}, Cardinality::Optional, {{"1"}, {}, {"4"}}},
      {"every row deleted", {{5}, {}}, {{4}}, {0, 1}, Cardinality::Full, {{"4"}}},
      {"multivalued with an empty row", {{1, 2}, {}}, {{3}}, {}, Cardinality::Multivalued, {{"1", "2"}, {}, {"3"}}},
      {"multivalued kept under deletes",
       {{1, 2}, {}, {7}},
       {{3}},
       {2},
       Cardinality::Multivalued,
       {{"1", "2"}, {}, {"3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<Reader> inputs = {i64_input(c.first), i64_input(c.second)};
    // Without deletions the order is Stack. Otherwise only the first input gets a bitset and the
    // second keeps its row through an empty slot.
    const MergeRowOrder order = c.deleted.empty()
                                    ? stacked(inputs)
                                    : shuffled(inputs, {alive_except(inputs[0]->num_rows(), c.deleted), std::nullopt});
    const Reader merged = merge(inputs, order);
    ASSERT_TRUE(merged);
    EXPECT_EQ(cardinality_in(*merged, "v", ColumnType::I64), c.expected);
    EXPECT_EQ(rows_of(*merged, "v", ColumnType::I64), c.rows);
  }
}

TEST(MergeColumnars, OptionalBlocksAreDenseFrom5120Rows) {
  // 3000 + 2119 = 5119 values stay just below the limit and 3000 + 2120 = 5120 reach it, so the
  // two rounds check both sides.
  for (uint32_t second_rows : {2119u, 2120u}) {
    RowsI64 first(3000, {1}), second(3000);
    // The remaining rows of the second input stay empty. They make the merged column Optional,
    // without which there would be no blocks to look at.
    for (uint32_t r = 0; r < second_rows; ++r) second[r] = {2};
    const std::vector<Reader> inputs = {i64_input(first), i64_input(second)};
    const Reader merged = merge(inputs, stacked(inputs));
    ASSERT_TRUE(merged);
    const auto column = std::get<Column<int64_t>>(testing::open_column(*merged, "v", ColumnType::I64));
    const OptionalIndex* optional = column.index.optional_index();
    ASSERT_NE(optional, nullptr);
    EXPECT_EQ(optional->num_non_nulls(), 3000 + second_rows);
    // All 6000 merged rows fall into the first block, so its count is the total number of values.
    EXPECT_EQ(optional->blocks()[0].dense, 3000 + second_rows == 5120);
  }
}

TEST(MergeColumnars, EmptyOptionalBlocksAreNotWritten) {
  // Values on merged rows 5 and 135,000: blocks 0 and 2.
  const Reader first = columnar(140000, [](ColumnarWriter& w) {
    w.record_numerical(5, "v", NumericalValue::from_i64(1));
    // A block spans 65,536 rows, and 135,000 = 2 * 65,536 + 3,928. Block 1 therefore lies between
    // the two values and holds none.
    w.record_numerical(135000, "v", NumericalValue::from_i64(2));
  });
  const std::vector<Reader> inputs = {first, i64_input(RowsI64(10))};
  const Reader merged = merge(inputs, stacked(inputs));
  ASSERT_TRUE(merged);
  auto handles = merged->read_columns("v");
  ASSERT_TRUE(handles);
  ASSERT_EQ(handles->size(), 1u);
  const auto bytes = *(*handles)[0].file_slice.read_all();
  // The index comes first in the column, starting with its cardinality byte, and its length is
  // stored in the last four bytes. The block list is then read backwards from the end of the
  // index.
  const uint32_t index_len = load_u32_le(bytes.data() + bytes.len() - 4);
  const uint8_t* index_end = bytes.data() + index_len;
  EXPECT_EQ(bytes[0], static_cast<uint8_t>(Cardinality::Optional));
  // The last two bytes of the index count the written blocks, with four bytes per block before
  // them. A block with one row stores its count as 0, so these two entries equal the block
  // numbers.
  EXPECT_EQ(load_u16_le(index_end - 2), 2);    // written blocks
  EXPECT_EQ(load_u32_le(index_end - 6), 2u);   // block 2, one row
  EXPECT_EQ(load_u32_le(index_end - 10), 0u);  // block 0, one row
  const auto rows = rows_of(*merged, "v", ColumnType::I64);
  // Both values must still be found on their rows with a block missing between them.
  EXPECT_EQ(rows[5], std::vector<std::string>{"1"});
  EXPECT_EQ(rows[135000], std::vector<std::string>{"2"});
}

// ---- damaged inputs and mismatched row orders ----

// A text column "s" of two rows whose ordinal column says `ordinals`, over a
// one-term dictionary.
Reader text_column_with_ordinals(std::vector<uint64_t> ordinals) {
  // The column is laid out as dictionary, index, ordinals, then the index length and the
  // dictionary length. The ordinals are written as given, so one that points past the single term
  // can be planted.
  std::vector<uint8_t> area;
  VecWriter out(area);
  SSTableWriter dictionary(out, SSTableValueKind::Void);
  const uint8_t term[] = {'a'};
  EXPECT_TRUE(dictionary.insert(term));
  EXPECT_TRUE(dictionary.finish_with_index_v3());
  const auto dictionary_len = static_cast<uint32_t>(area.size());
  EXPECT_TRUE(serialize_column_index(SerializableColumnIndex{FullColumnIndex{}}, out));
  EXPECT_TRUE(serialize_u64_based_column_values(SpanU64Source(ordinals), kColumnValuesCodecs, out));
  // A full index is just its cardinality byte, so its length is 1.
  write_u32(1, area);
  write_u32(dictionary_len, area);
  return fast_file(area, {{key_of("s", 4), {0, area.size()}}}, static_cast<uint32_t>(ordinals.size()));
}

TEST(MergeColumnars, DamagedColumnsAreInvalidData) {
  // A full column of three values in a columnar that claims four rows.
  ColumnarWriter writer;
  for (uint32_t row = 0; row < 3; ++row) writer.record_numerical(row, "v", NumericalValue::from_i64(row));
  auto bytes = serialize_to_vec(writer, 3);
  // Overwrites the row count, which sits ahead of the format version and the magic at the end of
  // the file. The column still holds three values.
  store_u32_le(bytes.data() + bytes.size() - 12, 4);
  const Reader short_full = open_columnar(bytes);
  // The dictionary has one term, so 0 is its only valid ordinal and the 5 on row 1 is out of
  // range.
  const Reader bad_ordinal = text_column_with_ordinals({0, 5});
  const Reader fine = text_column_with_ordinals({0, 0});

  // Each order agrees with the row count its file claims, 4 for the patched one, so the merge gets
  // past the order check and reaches the damage. In the last case row 0 is deleted and row 1,
  // which holds the bad ordinal, is kept.
  struct Case {
    std::string label;
    std::vector<Reader> inputs;
    MergeRowOrder order;
    std::string message;
  } cases[] = {
      {"full index short of rows",
       {short_full},
       MergeRowOrder::stack({4}),
       "Corrupted column: a full index with another number of values than rows"},
      {"ordinal past the dictionary",
       {bad_ordinal},
       MergeRowOrder::stack({2}),
       "Corrupted column: a term ordinal outside its dictionary"},
      {"ordinal past the dictionary, alive rows",
       {bad_ordinal},
       shuffled({bad_ordinal}, {alive_except(2, {0})}),
       "Corrupted column: a term ordinal outside its dictionary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto merged = try_merge(c.inputs, c.order);
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().kind(), IoErrorKind::InvalidData);
    EXPECT_EQ(merged.error().message(), c.message);
  }
  // The hand-made column itself merges when its ordinals are sound.
  const Reader merged = merge({fine}, MergeRowOrder::stack({2}));
  EXPECT_EQ(rows_of(*merged, "s", ColumnType::Str), (Rows{{"a"}, {"a"}}));
}

TEST(MergeColumnars, RowOrderMustMatchTheInputs) {
  // The matching Stack counts would be {3, 4}. With row 1 of the first input deleted, the matching
  // mapping would be {0,0}, {0,2}, {1,0}.
  const std::vector<Reader> inputs = {i64_input({{1}, {2}, {3}}), i64_input({{4}})};
  const auto alive = alive_except(3, {1});
  // Of the two Stack orders, the first has no count for the second input and the other claims five
  // rows where there are four.
  const MergeRowOrder orders[] = {
      MergeRowOrder::stack({3}),
      MergeRowOrder::stack({3, 5}),
      MergeRowOrder::shuffled({{0, 0}, {0, 1}, {0, 2}, {1, 0}}, {alive, std::nullopt}),  // lists a deleted row
      MergeRowOrder::shuffled({{0, 0}, {0, 2}}, {alive, std::nullopt}),                  // leaves out an alive row
      MergeRowOrder::shuffled({{0, 0}, {0, 2}, {1, 0}, {2, 0}}, {alive, std::nullopt}),  // an input that is not there
      MergeRowOrder::shuffled({{0, 0}, {0, 2}, {1, 0}}, {alive}),                        // one bitset slot short
      MergeRowOrder::shuffled({{0, 0}, {1, 0}}, {alive_except(2, {1}), std::nullopt}),   // bitset of another size
  };
  for (const auto& order : orders) {
    auto merged = try_merge(inputs, order);
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().kind(), IoErrorKind::InvalidInput);
    EXPECT_EQ(merged.error().message(), "The merge row order does not match the columnars");
  }
}

TEST(MergeColumnars, WriteErrorsAreReturned) {
  const std::vector<Reader> inputs = {i64_input({{1}})};
  testing::FailingWriter out;
  // The inputs and the order are sound, so the failure comes from the sink. Its message must reach
  // the caller unchanged.
  auto r = merge_columnars(inputs, {}, stacked(inputs), out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "sink broken");
}

// ---- oracle: the merged rows are the kept input rows, in order ----

TEST(MergeColumnars, MergedRowsAreTheKeptInputRows) {
  struct Column {
    std::string name;
    ColumnType type;
  };
  const Column columns[] = {
      {"ip", ColumnType::IpAddr}, {"n", ColumnType::I64}, {"s", ColumnType::Str}, {"u", ColumnType::U64}};
  // A fixed seed gives the same data on each run. The upper 31 bits of the state are used because
  // the low bits of such a generator repeat after short periods.
  uint64_t seed = 7;
  const auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(seed >> 33);
  };
  std::vector<Reader> inputs;
  // The sizes include an empty input between others, so input numbers and row offsets must stay
  // right across one that adds no rows.
  for (uint32_t num_rows : {7000u, 0u, 300u, 6000u}) {
    inputs.push_back(columnar(num_rows, [&](ColumnarWriter& w) {
      w.force_numerical_type("u", NumericalType::U64);
      for (uint32_t row = 0; row < num_rows; ++row) {
        // Zero to two values per row mixes empty, single and multiple rows in one column. The same
        // holds for "s" below.
        for (uint32_t k = next() % 3; k > 0; --k)
          w.record_numerical(row, "n", NumericalValue::from_i64(next() % 900 - 450));
        for (uint32_t k = next() % 3; k > 0; --k) w.record_str(row, "s", "t" + std::to_string(next() % 500));
        // About one row in four has no address. With seven possible last bytes, the same addresses
        // recur within and across the inputs.
        if (next() % 4 != 0) {
          Ipv6Addr ip{};
          ip[15] = static_cast<uint8_t>(next() % 7);
          w.record_ip_addr(row, "ip", ip);
        }
        // The 300-row input records no "u", so the merge meets an input without values between
        // others that have them.
        if (num_rows != 300) w.record_numerical(row, "u", NumericalValue::from_u64(next() % 100000));
      }
    }));
  }
  // Slots 1 and 3 stay empty, so the shuffled order combines inputs with and without a bitset.
  std::vector<std::optional<DeleteBitSet>> alive(inputs.size());
  std::vector<uint32_t> deleted;
  // Starts at row 0 and moves on by 1 to 5 rows, which gives both neighbouring deletions and gaps
  // of up to four kept rows.
  for (uint32_t row = 0; row < 7000; row += 1 + next() % 5) deleted.push_back(row);
  alive[0] = alive_except(7000, deleted);
  // Deletes rows at both ends of the input, including its very last one.
  alive[2] = alive_except(300, {0, 1, 2, 299});

  for (const MergeRowOrder& order : {stacked(inputs), shuffled(inputs, alive)}) {
    const Reader merged = merge(inputs, order);
    ASSERT_TRUE(merged);
    ASSERT_EQ(merged->num_rows(), order.num_rows());
    for (const Column& column : columns) {
      SCOPED_TRACE(column.name);
      Rows expected;
      for (size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i]->num_rows() == 0) continue;
        Rows input_rows(inputs[i]->num_rows());
        // An input without the column counts as rows without values: they still take their place
        // in the merged file.
        if (!inputs[i]->read_columns(column.name)->empty()) input_rows = rows_of(*inputs[i], column.name, column.type);
        for (uint32_t row = 0; row < input_rows.size(); ++row) {
          // A null pointer means Stack and an empty slot means no deletions; in both cases each
          // row of the input is expected.
          const auto* bits = order.as_shuffled() ? &order.as_shuffled()->alive_bitsets[i] : nullptr;
          if (bits == nullptr || !*bits || (*bits)->is_alive(row)) expected.push_back(input_rows[row]);
        }
      }
      EXPECT_EQ(rows_of(*merged, column.name, column.type), expected);
    }
  }
}

TEST(MergeColumnars, VersionOneMultivaluedInputsMerge) {
  // Format version 1: the multivalued index is the start offsets of every
  // row (rows {10, 11}, {}, {-12}).
  std::vector<uint8_t> area;
  VecWriter out(area);
  write_u8(static_cast<uint8_t>(Cardinality::Multivalued), area);
  // Row r owns the values from offsets[r] up to offsets[r + 1]: values 0 and 1 for row 0, none for
  // row 1, value 2 for row 2. Three rows therefore need four offsets.
  const std::vector<uint64_t> offsets = {0, 2, 2, 3};
  EXPECT_TRUE(serialize_u64_based_column_values(SpanU64Source(offsets), kStartOffsetsCodecs, out));
  // Taken before the values are written, so it covers the cardinality byte and the offsets.
  const auto index_len = static_cast<uint32_t>(area.size());
  std::vector<uint64_t> values;
  // The values pass through the I64 to U64 mapping because the writer below takes U64 input; -12
  // could not be stored there as it is.
  for (int64_t v : {10, 11, -12}) values.push_back(MonotonicMapping<int64_t>::to_u64(v));
  EXPECT_TRUE(serialize_u64_based_column_values(SpanU64Source(values), kColumnValuesCodecs, out));
  write_u32(index_len, area);
  const Reader old = fast_file(area, {{key_of("v", 0), {0, area.size()}}}, 3, 1);
  const std::vector<Reader> inputs = {old, i64_input({{5}})};

  const Reader stacked_merge = merge(inputs, stacked(inputs));
  EXPECT_EQ(cardinality_in(*stacked_merge, "v", ColumnType::I64), Cardinality::Multivalued);
  EXPECT_EQ(rows_of(*stacked_merge, "v", ColumnType::I64), (Rows{{"10", "11"}, {}, {"-12"}, {"5"}}));

  const Reader shuffled_merge = merge(inputs, shuffled(inputs, {alive_except(3, {0}), std::nullopt}));
  // Deleting row 0 removes the only row with two values. One empty row and two single values
  // remain, so the Multivalued input merges to Optional.
  EXPECT_EQ(cardinality_in(*shuffled_merge, "v", ColumnType::I64), Cardinality::Optional);
  EXPECT_EQ(rows_of(*shuffled_merge, "v", ColumnType::I64), (Rows{{}, {"-12"}, {"5"}}));
}

}  // namespace
}  // namespace sorvane::columnar

#pragma once
// Merging the columnars (".fast" files) of several segments into one.
//
//   auto order = MergeRowOrder::stack(merge_row_mapping_new(columnars));
//   auto r = merge_columnars(columnars, required_columns, order, out);
//
// Columns are grouped by (name, category): the three numerical types share
// the Numerical category, every other type is a category of its own. Each
// group becomes at most one column of the merged file:
//   - a column holding no value on a kept row counts as absent (no values;
//     under Shuffled with an alive bitset: no alive row with a value);
//   - a group with no column left and no required type is not written;
//   - its type is the required one, else the common type of its columns,
//     else (mixed numerical types) I64 when every column's min and max fit
//     I64 (a U64 max of 2^63 - 1 or more does not), else U64 when no I64
//     column is negative, else F64;
//   - columns of another numerical type are read through a value
//     conversion; one that cannot be converted (F64 to an integer type, a
//     negative I64 to U64, a U64 beyond I64) fails with an invalid-input
//     error with an empty message; a non-numerical mismatch fails with
//     "Cannot coerce column of type `<from>` to `<to>`".
// Groups are written in (name bytes, category) order, which is the key
// order of the column directory. Values are streamed twice per column (a
// statistics pass and a writing pass); only per-input term-ordinal maps and
// used-ordinal bitsets (dictionary columns) and the distinct addresses (IP
// columns) are held for a column.
//
// Damaged inputs are refused as invalid data, never read outside their
// bytes: directory keys with a type code of 8 or more, ranges outside the
// column area, columns whose index disagrees with the input's row count or
// its values, ordinals outside their dictionary, dictionaries out of order.
// A row order that does not match the inputs (a Stack count or a RowAddr
// outside them, an alive bitset of another size) is refused as invalid
// input. Runs on the calling thread; the inputs are only read.

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sorvane-columnar/column_type.h"
#include "sorvane-columnar/columnar_reader.h"
#include "sorvane-columnar/dynamic_column.h"
#include "sorvane-columnar/merge_row_order.h"
#include "sorvane-common/io_result.h"
#include "sorvane-common/writer.h"

namespace sorvane::columnar {

// Declared in sort order.
enum class ColumnTypeCategory : uint8_t { Numerical = 0, Bytes = 1, Str = 2, Bool = 3, IpAddr = 4, DateTime = 5 };

ColumnTypeCategory column_type_category(ColumnType type);

// A column the merged columnar must contain, with or without values.
struct RequiredColumn {
  std::string name;
  ColumnType column_type = ColumnType::U64;
};

struct ColumnGroupKey {
  // The column name's bytes as stored (std::string compares bytes unsigned).
  std::string name;
  ColumnTypeCategory category = ColumnTypeCategory::Numerical;
  friend auto operator<=>(const ColumnGroupKey&, const ColumnGroupKey&) = default;
};

struct ColumnGroup {
  // One slot per input columnar, in input order.
  std::vector<std::optional<DynamicColumnHandle>> columns;
  std::optional<ColumnType> required_column_type;
};

using ColumnGroups = std::map<ColumnGroupKey, ColumnGroup>;

// The Stack row order of the inputs: their running row counts. The caller
// keeps the total below 2^32 (merges are refused long before).
std::vector<uint32_t> merge_row_mapping_new(std::span<const std::shared_ptr<const ColumnarReader>> columnars);

// Lists every column of every input (its whole directory, streamed) under
// its group; required columns get a group even when no input holds them.
// Errors: "Required column conflicts with another required column of the
// same type category." (invalid input) for one name and category required
// with two types; invalid data for damaged directory entries.
IoResult<ColumnGroups> collect_columns_for_merge(std::span<const std::shared_ptr<const ColumnarReader>> columnars,
                                                 std::span<const RequiredColumn> required_columns);

// Writes the merged columnar to `output` and flushes it (the owner of the
// file adds its footer). The first error ends the merge; the output is then
// incomplete.
IoResult<void> merge_columnars(std::span<const std::shared_ptr<const ColumnarReader>> columnars,
                               std::span<const RequiredColumn> required_columns, const MergeRowOrder& merge_row_order,
                               Writer& output);

}  // namespace sorvane::columnar

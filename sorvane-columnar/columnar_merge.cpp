/*
 * Validates a row order against the inputs, gathers their columns into groups, and writes one
 * merged column per surviving group. The row counts are read first, because the order check and
 * the index check of each column both rely on them. Grouping walks each directory once and records
 * a slice per column; a column is opened later, when the loop over the groups reaches it. Output
 * starts once the order check and the whole grouping pass have succeeded, so a mismatched order or
 * a damaged directory entry leaves the output untouched.
 */
#include "sorvane-columnar/columnar_merge.h"

#include <algorithm>
#include <limits>

#include "sorvane-columnar/column_index_merge.h"
#include "sorvane-columnar/column_merge.h"
#include "sorvane-columnar/columnar_serializer.h"
#include "sorvane-columnar/mapped_column_values.h"
#include "sorvane-sstable/block_reader.h"

namespace sorvane::columnar {

namespace {

// 2^63 - 1 held as unsigned, so U64 values can be compared with it without a signed conversion.
constexpr uint64_t kI64Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

IoError invalid_input(std::string message) { return IoError(IoErrorKind::InvalidInput, std::move(message)); }
IoError row_order_mismatch() { return invalid_input("The merge row order does not match the columnars"); }

// Same value, for U64 values up to 2^63 - 1 (checked before the view is made).
struct U64AsI64 {
  static int64_t read(uint64_t v) { return static_cast<int64_t>(v); }
  // A negative bound has no U64 counterpart, so it clamps to 0: -5 becomes 0, 7 stays 7.
  static uint64_t bound(int64_t v) { return v < 0 ? 0 : static_cast<uint64_t>(v); }
};

// Same value, for non-negative I64 values (checked before the view is made).
struct I64AsU64 {
  static uint64_t read(int64_t v) { return static_cast<uint64_t>(v); }
  static int64_t bound(uint64_t v) {
    // A plain cast would turn 2^63 into a negative bound, below all values of the view, so larger
    // bounds clamp to the greatest I64.
    return v > kI64Max ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(v);
  }
};

// The table is indexed by the variant's position. Its order must follow the alternatives of
// DynamicColumn, or a column is reported under another type.
ColumnType type_of(const DynamicColumn& column) {
  static constexpr ColumnType kTypes[] = {ColumnType::Bool,   ColumnType::I64,      ColumnType::U64,   ColumnType::F64,
                                          ColumnType::IpAddr, ColumnType::DateTime, ColumnType::Bytes, ColumnType::Str};
  return kTypes[column.index()];
}

// Every input's rows must be accounted for by the row order: Stack counts
// equal to the running row counts; Shuffled listing exactly the alive rows
// of every input, input after input, in increasing row order, with one
// alive-bitset slot per input covering that input's rows.
IoResult<void> check_row_order(std::span<const uint32_t> row_counts, const MergeRowOrder& order) {
  if (const auto* stack = order.as_stack()) {
    if (stack->cumulated_row_ids.size() != row_counts.size()) return err(row_order_mismatch());
    // Summed in 64 bits: if the row counts add up past 2^32, the total no longer equals a wrapped
    // 32-bit count and the order is refused.
    uint64_t total = 0;
    for (size_t i = 0; i < row_counts.size(); ++i) {
      total += row_counts[i];
      if (stack->cumulated_row_ids[i] != total) return err(row_order_mismatch());
    }
    return ok();
  }
  const auto& shuffled = *order.as_shuffled();
  if (shuffled.alive_bitsets.size() != row_counts.size()) return err(row_order_mismatch());
  const auto& mapping = shuffled.new_row_id_to_old_row_id;
  if (mapping.size() > UINT32_MAX) return err(row_order_mismatch());
  // k is the next mapping entry to match, and each alive row consumes one. A repeated, swapped or
  // left-out row therefore fails at the first position that differs.
  size_t k = 0;
  auto expect = [&](uint32_t input, uint32_t row) {
    if (k >= mapping.size() || mapping[k] != RowAddr{input, row}) return false;
    ++k;
    return true;
  };
  for (size_t i = 0; i < row_counts.size(); ++i) {
    const auto input = static_cast<uint32_t>(i);
    if (const auto& alive = shuffled.alive_bitsets[i]) {
      if (alive->num_bits() != row_counts[i]) return err(row_order_mismatch());
      AliveDocIter it = alive->iter_alive();
      while (auto row = it.next()) {
        if (!expect(input, *row)) return err(row_order_mismatch());
      }
    } else {
      // An empty slot means the input has no deletions, so its whole range of rows is expected.
      for (uint32_t row = 0; row < row_counts[i]; ++row) {
        if (!expect(input, row)) return err(row_order_mismatch());
      }
    }
  }
  // Entries left over after the last alive row belong to no expected row, such as {2, 0} when
  // there are two inputs.
  if (k != mapping.size()) return err(row_order_mismatch());
  return ok();
}

// Whether the column holds a value on a row the merge keeps.
bool has_kept_value(const DynamicColumn& column, uint32_t num_rows, const std::optional<DeleteBitSet>* alive) {
  if (dynamic_column_num_values(column) == 0) return false;
  if (alive == nullptr || !*alive) return true;
  const ColumnIndex& index = dynamic_column_index(column);
  // A full index has one value on each row, so one alive row is enough and no walk is needed.
  if (index.is_full()) return (*alive)->num_alive_docs() > 0;
  // Walks the rows that hold values and stops at the first alive one. The index and the bitset
  // size must have been checked before, which merge_columnars does.
  RowsWithValues rows(index, num_rows);
  uint32_t row = 0, count = 0;
  while (rows.next(row, count)) {
    if ((*alive)->is_alive(row)) return true;
  }
  return false;
}

// The merged type of a group without required type whose kept columns
// differ in type.
IoResult<ColumnType> settle_numerical_type(std::span<const std::optional<DynamicColumn>> columns) {
  // Both integer types start out possible and each column can rule them out. U64 up to 10 with I64
  // from -5 leaves I64; U64 up to 2^63 with I64 from 0 leaves U64; U64 up to 2^63 with I64 from -5
  // leaves neither, so F64 is taken.
  bool can_be_i64 = true;
  bool can_be_u64 = true;
  for (const auto& column : columns) {
    if (!column) continue;
    if (const auto* i64 = std::get_if<Column<int64_t>>(&*column)) {
      if (i64->values->min_value() < 0 || i64->values->max_value() < 0) can_be_u64 = false;
    } else if (const auto* u64 = std::get_if<Column<uint64_t>>(&*column)) {
      // 2^63 - 1 itself rules I64 out.
      if (u64->values->min_value() >= kI64Max || u64->values->max_value() >= kI64Max) can_be_i64 = false;
    } else if (std::holds_alternative<Column<double>>(*column)) {
      can_be_i64 = false;
      can_be_u64 = false;
    } else {
      return err(IoError::invalid_data("Columns of one name mix numerical and other types"));
    }
  }
  if (can_be_i64) return ColumnType::I64;
  if (can_be_u64) return ColumnType::U64;
  return ColumnType::F64;
}

// Conversion is value by value, so the index is reused unchanged and rows keep their positions.
// The extremes are tested before a view is built because the integer views cast without a check of
// their own.
IoResult<DynamicColumn> coerce(DynamicColumn column, ColumnType target) {
  const ColumnType from = type_of(column);
  if (from == target) return column;
  const auto cannot = [] { return err(invalid_input("")); };
  switch (target) {
    case ColumnType::I64:
      if (const auto* u64 = std::get_if<Column<uint64_t>>(&column)) {
        // 2^63 - 1 passes here although settle_numerical_type counts it as too large for I64. A
        // required I64 column can hold it, while a free choice goes to U64 or F64.
        if (u64->values->max_value() > kI64Max) return cannot();
        return DynamicColumn(Column<int64_t>{
            u64->index, std::make_shared<MappedColumnValues<int64_t, uint64_t, U64AsI64>>(u64->values)});
      }
      // F64 is refused with the empty message; non-numerical types leave the switch and get the
      // message naming both types.
      if (from == ColumnType::F64) return cannot();
      break;
    case ColumnType::U64:
      if (const auto* i64 = std::get_if<Column<int64_t>>(&column)) {
        if (i64->values->min_value() < 0) return cannot();
        return DynamicColumn(Column<uint64_t>{
            i64->index, std::make_shared<MappedColumnValues<uint64_t, int64_t, I64AsU64>>(i64->values)});
      }
      if (from == ColumnType::F64) return cannot();
      break;
    case ColumnType::F64:
      // Needs no range check, but integers beyond 2^53 may round to a neighbouring double.
      if (const auto* i64 = std::get_if<Column<int64_t>>(&column)) {
        return DynamicColumn(Column<double>{i64->index, to_f64_view(i64->values)});
      }
      if (const auto* u64 = std::get_if<Column<uint64_t>>(&column)) {
        return DynamicColumn(Column<double>{u64->index, to_f64_view(u64->values)});
      }
      break;
    default: break;
  }
  return err(invalid_input("Cannot coerce column of type `" + std::string(column_type_name(from)) + "` to `" +
                           std::string(column_type_name(target)) + "`"));
}

// A 0x00 byte separates name and type code in a directory key, so a name that contains one would
// make the key ambiguous.
bool has_zero_byte(std::span<const uint8_t> name) { return std::find(name.begin(), name.end(), 0) != name.end(); }

}  // namespace

// Required types and directory types both pass through this mapping, which is how a required F64
// meets an I64 input column in the same group.
ColumnTypeCategory column_type_category(ColumnType type) {
  switch (type) {
    case ColumnType::I64:
    case ColumnType::U64:
    case ColumnType::F64: return ColumnTypeCategory::Numerical;
    case ColumnType::Bytes: return ColumnTypeCategory::Bytes;
    case ColumnType::Str: return ColumnTypeCategory::Str;
    case ColumnType::Bool: return ColumnTypeCategory::Bool;
    case ColumnType::IpAddr: return ColumnTypeCategory::IpAddr;
    case ColumnType::DateTime: return ColumnTypeCategory::DateTime;
  }
  return ColumnTypeCategory::Numerical;
}

std::vector<uint32_t> merge_row_mapping_new(std::span<const std::shared_ptr<const ColumnarReader>> columnars) {
  std::vector<uint32_t> cumulated;
  cumulated.reserve(columnars.size());
  uint32_t total = 0;
  for (const auto& columnar : columnars) {
    // Row counts 3, 0 and 5 give 3, 3, 8. An empty input repeats the previous total, so there is
    // still one entry per input.
    total += columnar->num_rows();
    cumulated.push_back(total);
  }
  return cumulated;
}

IoResult<ColumnGroups> collect_columns_for_merge(std::span<const std::shared_ptr<const ColumnarReader>> columnars,
                                                 std::span<const RequiredColumn> required_columns) {
  ColumnGroups groups;
  const auto group_of = [&](ColumnGroupKey key) -> ColumnGroup& {
    auto [it, inserted] = groups.try_emplace(std::move(key));
    // A new group gets one empty slot per input, so later code can index columns[i] for groups
    // that no input holds.
    if (inserted) it->second.columns.resize(columnars.size());
    return it->second;
  };
  for (const RequiredColumn& required : required_columns) {
    // A name holding 0x00 cannot be keyed; the columnar writer leaves such
    // columns out as well.
    if (required.name.find('\0') != std::string::npos) {
      continue;
    }
    ColumnGroup& group = group_of(ColumnGroupKey{required.name, column_type_category(required.column_type)});
    // Requiring the same type twice is accepted. I64 and U64 for one name conflict because their
    // shared group has one type; U64 and Str do not, as they form two groups.
    if (!group.required_column_type) {
      group.required_column_type = required.column_type;
    } else if (*group.required_column_type != required.column_type) {
      return err(invalid_input("Required column conflicts with another required column of the same type category."));
    }
  }
  for (size_t i = 0; i < columnars.size(); ++i) {
    const ColumnarReader& columnar = *columnars[i];
    SORVANE_ASSIGN_OR_RETURN(auto stream, columnar.directory().stream());
    for (;;) {
      SORVANE_ASSIGN_OR_RETURN(auto advanced, stream.advance());
      if (!advanced) break;
      const auto key = stream.key();
      // A valid key is the name, 0x00 and the type code, such as 'f', 0, 1. The size test must
      // come first, or key.size() - 2 would wrap for a one-byte key.
      if (key.size() < 2 || key[key.size() - 2] != 0 || has_zero_byte(key.first(key.size() - 2))) {
        return err(IoError::invalid_data("Corrupted column directory: malformed column key"));
      }
      const uint8_t code = key.back();
      const auto type = column_type_from_code(code);
      if (!type) return err(IoError::invalid_data("Unknown column code `" + std::to_string(code) + "`"));
      const SSTableRange range = stream.value();
      // The range is read from the file, so it has to be checked before the slice is taken.
      if (range.start > range.end || range.end > columnar.column_data().len()) return err(sstable_corruption());
      std::string name(reinterpret_cast<const char*>(key.data()), key.size() - 2);
      ColumnGroup& group = group_of(ColumnGroupKey{std::move(name), column_type_category(*type)});
      group.columns[i] =
          DynamicColumnHandle{columnar.column_data().slice(range.start, range.end), columnar.format_version(), *type};
    }
  }
  return groups;
}

IoResult<void> merge_columnars(std::span<const std::shared_ptr<const ColumnarReader>> columnars,
                               std::span<const RequiredColumn> required_columns, const MergeRowOrder& merge_row_order,
                               Writer& output) {
  const size_t n = columnars.size();
  std::vector<uint32_t> row_counts;
  row_counts.reserve(n);
  for (const auto& columnar : columnars) row_counts.push_back(columnar->num_rows());
  if (auto r = check_row_order(row_counts, merge_row_order); !r) return r;

  SORVANE_ASSIGN_OR_RETURN(auto groups, collect_columns_for_merge(columnars, required_columns));

  const auto* shuffled = merge_row_order.as_shuffled();
  ColumnarSerializer serializer(output);
  std::vector<uint8_t> key;
  std::vector<std::optional<DynamicColumn>> columns(n);
  for (const auto& [group_key, group] : groups) {
    bool any = false;
    std::optional<ColumnType> common_type;
    bool mixed = false;
    for (size_t i = 0; i < n; ++i) {
      // The slots are reused from group to group; without the reset, a column of the previous
      // group would be merged under this name.
      columns[i].reset();
      const auto& handle = group.columns[i];
      if (!handle) continue;
      SORVANE_ASSIGN_OR_RETURN(auto opened, open_dynamic_column(*handle));
      const DynamicColumn& column = opened;
      // Must run before has_kept_value walks the index and before merge_column reads through it.
      if (auto r = check_column_rows(dynamic_column_index(column), dynamic_column_num_values(column), row_counts[i]);
          !r) {
        return r;
      }
      // Every term takes at least one byte: a larger count is damage, and
      // would size the ordinal maps.
      if (const DictionaryColumn* dictionary = dynamic_column_dictionary(column);
          dictionary != nullptr && dictionary->num_terms() > handle->file_slice.len()) {
        return err(IoError::invalid_data("Corrupted column: more terms than dictionary bytes"));
      }
      const std::optional<DeleteBitSet>* alive = shuffled != nullptr ? &shuffled->alive_bitsets[i] : nullptr;
      // Skipped before its type is noted, so a column whose values are all deleted has no say in
      // the merged type.
      if (!has_kept_value(column, row_counts[i], alive)) continue;
      const ColumnType type = type_of(column);
      if (common_type && *common_type != type) mixed = true;
      // Overwriting is harmless: if the types agree they are equal, and if they ever differed,
      // mixed stays set and common_type is not used.
      common_type = type;
      any = true;
      columns[i] = std::move(opened);
    }
    if (!group.required_column_type && !any) continue;

    ColumnType column_type;
    if (group.required_column_type) {
      column_type = *group.required_column_type;
    } else if (!mixed) {
      // common_type is set here, because a group without required type gets past the test above
      // only with a kept column.
      column_type = *common_type;
    } else {
      SORVANE_ASSIGN_OR_RETURN(auto settled, settle_numerical_type(columns));
      column_type = settled;
    }
    for (auto& column : columns) {
      if (!column) continue;
      SORVANE_ASSIGN_OR_RETURN(auto coerced, coerce(std::move(*column), column_type));
      column = std::move(coerced);
    }

    // The key carries the settled type, so I64 and U64 inputs that settle on F64 are listed once,
    // as F64.
    make_column_key(std::span(reinterpret_cast<const uint8_t*>(group_key.name.data()), group_key.name.size()),
                    column_type, key);
    Writer& out = serializer.start_column(key);
    if (auto r = merge_column(column_type, row_counts, columns, merge_row_order, out); !r) return r;
    if (auto r = serializer.end_column(); !r) return r;
  }
  // The row count comes from the order, not from the inputs: 3 + 2 input rows with one deleted
  // give 4.
  return serializer.finalize(merge_row_order.num_rows());
}

}  // namespace sorvane::columnar

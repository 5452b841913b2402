#pragma once
// Merging the column indexes of one column group, and walking the merged
// values in merged row order.
//
// Each input contributes its ColumnIndex (Empty with the input's row count
// where it lacks the column). Its own cardinality: Empty -> Full with 0
// rows, else Optional; Full, Optional and Multivalued as they are.
// Merged cardinality:
//   Stack     the largest input cardinality (Full without inputs).
//   Shuffled  an input without alive bitset gives its own cardinality; one
//             with an alive bitset and a Full index (or Empty without rows)
//             gives Full; any other walks its alive rows and rates each by
//             its number of values (0 Optional, 1 Full, 2+ Multivalued),
//             stopping at its ceiling (Optional for Empty/Optional indexes,
//             Multivalued for Multivalued ones). The largest rating wins; the
//             first Multivalued ends the scan.
// The merged rows (non-null rows, or rows with values) and the start
// offsets (0, then the running value count after each listed row) are
// sources that walk the inputs afresh on every iteration: nothing is
// materialised, and writing them holds one block of in-block offsets.
//
// The inputs must have been checked against their row counts
// (check_column_rows): every row a walk meets then lies inside its input,
// and every value position inside its values.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sorvane-columnar/column_index.h"
#include "sorvane-columnar/column_index_writer.h"
#include "sorvane-columnar/column_values.h"
#include "sorvane-columnar/merge_row_order.h"
#include "sorvane-common/io_result.h"

namespace sorvane::columnar {

// Refuses as invalid data a column whose index does not fit `num_rows` rows
// or does not hold exactly `num_values` values.
IoResult<void> check_column_rows(const ColumnIndex& index, uint32_t num_values, uint32_t num_rows);

// The rows of one input that hold at least one value, increasing, each with
// its number of values (never 0).
class RowsWithValues {
 public:
  RowsWithValues(const ColumnIndex& index, uint32_t num_rows);
  bool next(uint32_t& row, uint32_t& num_values);

 private:
  const ColumnIndex* index_;
  uint32_t num_rows_;
  uint32_t pos_ = 0;  // next rank, or next row (Full and version 1)
  std::optional<SelectCursor> cursor_;
};

Cardinality merged_cardinality(std::span<const ColumnIndex> indexes, const MergeRowOrder& order);

// `indexes` and `order` must outlive the result's sources.
StreamedColumnIndex merge_column_index(std::span<const ColumnIndex> indexes, const MergeRowOrder& order);

// The values of the inputs in merged row order: under Stack every present
// input's values in position order, under Shuffled the values of each
// mapped row. `values[i]` is null where input i has no values. `read`
// turns (input, position) into the value handed out.
template <class T>
class MergedValuesWalk {
 public:
  MergedValuesWalk(std::span<const ColumnIndex> indexes, std::span<const std::shared_ptr<const ColumnValues<T>>> values,
                   const MergeRowOrder& order)
      : indexes_(indexes), values_(values), order_(&order) {}

  // The next (input, position), or false at the end.
  bool next(uint32_t& input, uint32_t& position) {
    for (;;) {
      if (pos_ < end_) {
        input = input_;
        position = pos_++;
        return true;
      }
      if (!load_next_range()) return false;
    }
  }

 private:
  bool load_next_range() {
    if (order_->as_stack() != nullptr) {
      for (;;) {
        if (next_ >= values_.size()) return false;
        input_ = static_cast<uint32_t>(next_++);
        if (values_[input_]) {
          pos_ = 0;
          end_ = values_[input_]->num_vals();
          return true;
        }
      }
    }
    const auto& mapping = order_->as_shuffled()->new_row_id_to_old_row_id;
    for (;;) {
      if (next_ >= mapping.size()) return false;
      const RowAddr addr = mapping[next_++];
      const auto& column = values_[addr.segment_ord];
      if (!column) continue;
      const ValueRange range = indexes_[addr.segment_ord].value_range(addr.row_id);
      if (range.start >= range.end || range.end > column->num_vals()) continue;
      input_ = addr.segment_ord;
      pos_ = range.start;
      end_ = range.end;
      return true;
    }
  }

  std::span<const ColumnIndex> indexes_;
  std::span<const std::shared_ptr<const ColumnValues<T>>> values_;
  const MergeRowOrder* order_;
  size_t next_ = 0;
  uint32_t input_ = 0;
  uint32_t pos_ = 0;
  uint32_t end_ = 0;
};

// The merged u64 values as a source for the codec choice and writing.
class MergedU64Values final : public U64ValuesSource {
 public:
  MergedU64Values(std::span<const ColumnIndex> indexes,
                  std::span<const std::shared_ptr<const ColumnValues<uint64_t>>> values, const MergeRowOrder& order)
      : indexes_(indexes), values_(values), order_(&order) {}
  std::unique_ptr<U64Iterator> iter() const override;

 private:
  std::span<const ColumnIndex> indexes_;
  std::span<const std::shared_ptr<const ColumnValues<uint64_t>>> values_;
  const MergeRowOrder* order_;
};

}  // namespace sorvane::columnar

/*
 * Combines the column indexes of several inputs into one index over the merged rows.
 * merge_column_index first settles the cardinality, then attaches sources that produce rows and
 * start offsets on demand. Two walks supply them: one runs through stacked inputs in turn, the
 * other follows a shuffled row mapping, and both report only rows that hold values. The sources
 * keep spans and pointers rather than copies, so the inputs and the merge order must outlive the
 * result. check_column_rows tests whether an opened column agrees with its columnar's row count.
 */
#include "sorvane-columnar/column_index_merge.h"

#include <algorithm>

#include "sorvane-columnar/column_damage.h"
#include "sorvane-common/fatal.h"

namespace sorvane::columnar {

namespace {

// The optional index must count exactly the input's rows and hold no row
// past them (its rows strictly increase, so the last one decides).
IoResult<void> check_optional_rows(const OptionalIndex& optional, uint32_t num_rows) {
  if (optional.num_rows() != num_rows) return err(damaged("row count differs from the columnar's"));
  // The count is tested first because num_non_nulls() - 1 would wrap around at zero.
  if (optional.num_non_nulls() > 0 && optional.select_cursor().select(optional.num_non_nulls() - 1) >= num_rows) {
    return err(damaged("a non-null row past the row count"));
  }
  return ok();
}

// Rates an input by its kind alone, without reading rows. An empty index with rows makes them all
// null, hence Optional; with no rows it adds nothing, hence Full, the lowest rating.
Cardinality own_cardinality(const ColumnIndex& index, uint32_t num_rows_if_empty) {
  if (index.is_empty()) return num_rows_if_empty == 0 ? Cardinality::Full : Cardinality::Optional;
  if (index.is_full()) return Cardinality::Full;
  if (index.multivalue_index() != nullptr) return Cardinality::Multivalued;
  return Cardinality::Optional;
}

// Other kinds get 0 here, which is harmless because own_cardinality looks at the count only for an
// empty index.
uint32_t empty_rows(const ColumnIndex& index) { return index.is_empty() ? index.empty_num_rows() : 0; }

// The rows of input i under Stack: [first, end).
struct StackSpan {
  uint32_t first;
  uint32_t end;
};

// Each cumulated entry is the end of its input's rows. With entries 3, 5, 9, input 1 covers merged
// rows [3, 5).
StackSpan stack_span(const MergeRowOrder::Stack& stack, size_t i) {
  return StackSpan{i == 0 ? 0 : stack.cumulated_row_ids[i - 1], stack.cumulated_row_ids[i]};
}

// Stack: the inputs' rows with values, shifted to merged rows; `counts`
// selects whether the iterator yields rows or running value totals.
class StackWalk {
 public:
  StackWalk(std::span<const ColumnIndex> indexes, const MergeRowOrder::Stack& stack)
      : indexes_(indexes), stack_(&stack) {}

  bool next(uint32_t& merged_row, uint32_t& num_values) {
    // Loops rather than recursing so that a run of inputs without values is passed over in a
    // single call; it ends at the first row found or after the last input.
    for (;;) {
      if (walk_) {
        uint32_t row = 0;
        if (walk_->next(row, num_values)) {
          // The inner walk counts rows from 0 within its input: with first_ = 3, its row 1 becomes
          // merged row 4.
          merged_row = first_ + row;
          return true;
        }
        walk_.reset();
      }
      if (next_ >= indexes_.size()) return false;
      const StackSpan span = stack_span(*stack_, next_);
      first_ = span.first;
      // The walk keeps a pointer to this index, so the elements behind indexes_ must stay in place
      // while it runs.
      walk_.emplace(indexes_[next_], span.end - span.first);
      ++next_;
    }
  }

 private:
  std::span<const ColumnIndex> indexes_;
  const MergeRowOrder::Stack* stack_;
  size_t next_ = 0;
  uint32_t first_ = 0;
  std::optional<RowsWithValues> walk_;
};

// Shuffled: the merged rows whose old row holds values.
class ShuffledWalk {
 public:
  ShuffledWalk(std::span<const ColumnIndex> indexes, const MergeRowOrder::Shuffled& shuffled)
      : indexes_(indexes), mapping_(shuffled.new_row_id_to_old_row_id) {}

  bool next(uint32_t& merged_row, uint32_t& num_values) {
    while (next_ < mapping_.size()) {
      // The place in the mapping is the merged row and the entry names the old one, so merged rows
      // come out in increasing order even when the old rows jump between inputs.
      const RowAddr addr = mapping_[next_];
      const auto row = static_cast<uint32_t>(next_++);
      const ValueRange range = indexes_[addr.segment_ord].value_range(addr.row_id);
      if (range.end > range.start) {
        merged_row = row;
        num_values = range.end - range.start;
        return true;
      }
    }
    return false;
  }

 private:
  std::span<const ColumnIndex> indexes_;
  std::span<const RowAddr> mapping_;
  size_t next_ = 0;
};

// Adapts a walk to RowIterator by dropping the value counts.
template <class Walk>
class MergedRowIterator final : public RowIterator {
 public:
  explicit MergedRowIterator(Walk walk) : walk_(std::move(walk)) {}
  std::optional<uint32_t> next() override {
    uint32_t row = 0, count = 0;
    if (!walk_.next(row, count)) return std::nullopt;
    return row;
  }

 private:
  Walk walk_;
};

// Turns a walk's counts into start offsets: counts 2, 1, 3 give 0, 2, 3, 6. There is one entry
// more than rows with values, and the last is the total number of values.
template <class Walk>
class StartOffsetIterator final : public U64Iterator {
 public:
  explicit StartOffsetIterator(Walk walk) : walk_(std::move(walk)) {}
  std::optional<uint64_t> next() override {
    // The leading 0 is produced before the walk is touched, so a walk without rows still yields
    // one offset.
    if (!started_) {
      started_ = true;
      return uint64_t{0};
    }
    uint32_t row = 0, count = 0;
    if (!walk_.next(row, count)) return std::nullopt;
    // Totals stay below 2^32: the merge refuses more values than that.
    total_ += count;
    return uint64_t{total_};
  }

 private:
  Walk walk_;
  bool started_ = false;
  uint32_t total_ = 0;
};

// Each iter call starts a new walk from the first merged row, so the source can be read more than
// once.
class MergedRows final : public RowSource {
 public:
  MergedRows(std::span<const ColumnIndex> indexes, const MergeRowOrder& order) : indexes_(indexes), order_(&order) {}
  std::unique_ptr<RowIterator> iter() const override {
    if (const auto* stack = order_->as_stack()) {
      return std::make_unique<MergedRowIterator<StackWalk>>(StackWalk(indexes_, *stack));
    }
    return std::make_unique<MergedRowIterator<ShuffledWalk>>(ShuffledWalk(indexes_, *order_->as_shuffled()));
  }

 private:
  std::span<const ColumnIndex> indexes_;
  const MergeRowOrder* order_;
};

// Uses the same walks as MergedRows, which keeps the two in step: offsets i and i + 1 bound the
// values of the i-th row listed there. Changing which rows one of them skips would break this
// pairing.
class MergedStartOffsets final : public U64ValuesSource {
 public:
  MergedStartOffsets(std::span<const ColumnIndex> indexes, const MergeRowOrder& order)
      : indexes_(indexes), order_(&order) {}
  std::unique_ptr<U64Iterator> iter() const override {
    if (const auto* stack = order_->as_stack()) {
      return std::make_unique<StartOffsetIterator<StackWalk>>(StackWalk(indexes_, *stack));
    }
    return std::make_unique<StartOffsetIterator<ShuffledWalk>>(ShuffledWalk(indexes_, *order_->as_shuffled()));
  }

 private:
  std::span<const ColumnIndex> indexes_;
  const MergeRowOrder* order_;
};

class MergedU64Iterator final : public U64Iterator {
 public:
  MergedU64Iterator(std::span<const ColumnIndex> indexes,
                    std::span<const std::shared_ptr<const ColumnValues<uint64_t>>> values, const MergeRowOrder& order)
      : walk_(indexes, values, order), values_(values) {}
  std::optional<uint64_t> next() override {
    uint32_t input = 0, position = 0;
    if (!walk_.next(input, position)) return std::nullopt;
    // The walk reports an input number and a position in that input, so values_ must be ordered
    // like the indexes.
    return values_[input]->get_val(position);
  }

 private:
  MergedValuesWalk<uint64_t> walk_;
  std::span<const std::shared_ptr<const ColumnValues<uint64_t>>> values_;
};

// Rates one input with an alive bitset under Shuffled.
Cardinality rate_alive_rows(const ColumnIndex& index, const DeleteBitSet& alive) {
  // Deleting rows cannot change these ratings: each remaining row of a full index still has one
  // value, and an empty index without rows has nothing to rate.
  if (index.is_full() || (index.is_empty() && index.empty_num_rows() == 0)) return Cardinality::Full;
  // The highest rating this kind of index can reach; the scan stops once it gets there.
  const Cardinality ceiling = index.multivalue_index() != nullptr ? Cardinality::Multivalued : Cardinality::Optional;
  // Starts at the lowest rating and rises with the rows seen. A multivalued index whose alive rows
  // all have exactly one value is therefore rated Full, and so is one with no alive rows.
  Cardinality rating = Cardinality::Full;
  AliveDocIter it = alive.iter_alive();
  while (auto row = it.next()) {
    const ValueRange range = index.value_range(*row);
    const uint32_t n = range.end > range.start ? range.end - range.start : 0;
    const Cardinality row_rating =
        n == 0 ? Cardinality::Optional : (n == 1 ? Cardinality::Full : Cardinality::Multivalued);
    rating = std::max(rating, row_rating);
    if (rating >= ceiling) break;
  }
  return rating;
}

}  // namespace

IoResult<void> check_column_rows(const ColumnIndex& index, uint32_t num_values, uint32_t num_rows) {
  if (index.is_empty()) return ok();
  if (index.is_full()) {
    if (num_values != num_rows) return err(damaged("a full index with another number of values than rows"));
    return ok();
  }
  // Asked before optional_index, which also answers for a multivalued index that has one.
  if (const MultiValueIndex* multi = index.multivalue_index()) {
    if (multi->num_values() != num_values) return err(damaged("start offsets do not end at the number of values"));
    // With an optional index the offsets are stored per non-null row, so their number says nothing
    // about num_rows; the optional index is checked instead.
    if (const auto& optional = multi->optional_index()) return check_optional_rows(*optional, num_rows);
    // Row r lies between offsets r and r + 1, so n rows need n + 1 offsets. The cast keeps the sum
    // from wrapping at the largest uint32_t.
    if (multi->start_index()->num_vals() != static_cast<uint64_t>(num_rows) + 1) {
      return err(damaged("start offsets do not cover the rows"));
    }
    return ok();
  }
  const OptionalIndex* optional = index.optional_index();
  if (optional->num_non_nulls() != num_values) return err(damaged("non-null rows and values differ in number"));
  return check_optional_rows(*optional, num_rows);
}

// The cursor exists exactly when the index has an optional part, and next uses its presence to
// choose how to advance.
RowsWithValues::RowsWithValues(const ColumnIndex& index, uint32_t num_rows) : index_(&index), num_rows_(num_rows) {
  if (const OptionalIndex* optional = index.optional_index()) cursor_.emplace(optional->select_cursor());
}

// pos_ is a rank when there is a cursor and a row number otherwise. The outputs mean something
// only when true is returned, since row may already be set for a candidate that is then skipped.
bool RowsWithValues::next(uint32_t& row, uint32_t& num_values) {
  const ColumnIndex& index = *index_;
  if (index.is_empty()) return false;
  if (index.is_full()) {
    if (pos_ >= num_rows_) return false;
    row = pos_++;
    num_values = 1;
    return true;
  }
  const MultiValueIndex* multi = index.multivalue_index();
  if (cursor_) {
    const OptionalIndex& optional = *index.optional_index();
    while (pos_ < optional.num_non_nulls()) {
      const uint32_t rank = pos_++;
      row = cursor_->select(rank);
      if (multi == nullptr) {
        num_values = 1;
        return true;
      }
      const auto& start = *multi->start_index();
      // Offsets are looked up by rank, not by row: with offsets 0, 2, 3, the row of rank 1 has 3 -
      // 2 = 1 value.
      const uint32_t lo = start.get_val(rank), hi = start.get_val(rank + 1);
      if (hi > lo) {
        num_values = hi - lo;
        return true;
      }
    }
    return false;
  }
  // Version-1 multivalued: every row has an entry; rows without values are
  // skipped.
  const auto& start = *multi->start_index();
  // The second condition keeps the read of entry r + 1 within the stored offsets.
  while (pos_ < num_rows_ && pos_ + 1 < start.num_vals()) {
    const uint32_t r = pos_++;
    const uint32_t lo = start.get_val(r), hi = start.get_val(r + 1);
    if (hi > lo) {
      row = r;
      num_values = hi - lo;
      return true;
    }
  }
  return false;
}

// Takes the highest rating among the inputs, relying on the enum order Full, Optional,
// Multivalued. Stacking rates each input by its kind; shuffling looks at the surviving rows
// wherever an input has an alive bitset.
Cardinality merged_cardinality(std::span<const ColumnIndex> indexes, const MergeRowOrder& order) {
  Cardinality result = Cardinality::Full;
  if (const auto* stack = order.as_stack()) {
    for (size_t i = 0; i < indexes.size(); ++i) {
      const StackSpan span = stack_span(*stack, i);
      result = std::max(result, own_cardinality(indexes[i], span.end - span.first));
    }
    return result;
  }
  const auto& alive_bitsets = order.as_shuffled()->alive_bitsets;
  const size_t n = std::min(indexes.size(), alive_bitsets.size());
  // Nothing rates above Multivalued, so the remaining inputs need no scan once it is reached.
  for (size_t i = 0; i < n && result != Cardinality::Multivalued; ++i) {
    const ColumnIndex& index = indexes[i];
    const Cardinality contribution =
        alive_bitsets[i] ? rate_alive_rows(index, *alive_bitsets[i]) : own_cardinality(index, empty_rows(index));
    result = std::max(result, contribution);
  }
  return result;
}

StreamedColumnIndex merge_column_index(std::span<const ColumnIndex> indexes, const MergeRowOrder& order) {
  StreamedColumnIndex merged;
  merged.cardinality = merged_cardinality(indexes, order);
  merged.num_rows = order.num_rows();
  // A full index needs no row list and no offsets, so both sources stay unset.
  if (merged.cardinality == Cardinality::Full) return merged;
  if (merged.cardinality == Cardinality::Optional && order.as_stack() != nullptr) {
    // Holds under Stack because a multivalued input would have raised the rating. Under Shuffled
    // one may remain, provided its alive rows hold at most one value each.
    for (const ColumnIndex& index : indexes) SORVANE_ASSERT(index.multivalue_index() == nullptr);
  }
  // Lists only merged rows with values, for both remaining cardinalities; offsets are added just
  // for Multivalued.
  merged.rows = std::make_shared<MergedRows>(indexes, order);
  if (merged.cardinality == Cardinality::Multivalued) {
    merged.start_offsets = std::make_shared<MergedStartOffsets>(indexes, order);
  }
  return merged;
}

std::unique_ptr<U64Iterator> MergedU64Values::iter() const {
  return std::make_unique<MergedU64Iterator>(indexes_, values_, *order_);
}

}  // namespace sorvane::columnar

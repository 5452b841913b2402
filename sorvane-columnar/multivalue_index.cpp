/*
 * Opens the index of a multivalued column and turns a row into its range of value positions. The
 * offsets are checked once in open, so value_range can read two neighbouring ones without testing
 * their order again.
 */
#include "sorvane-columnar/multivalue_index.h"

#include "sorvane-columnar/u64_based.h"
#include "sorvane-common/little_endian.h"

namespace sorvane::columnar {

namespace {

// Start offsets must not decrease, so that every row's range is well formed
// and the last offset bounds every position.
bool offsets_increase(const ColumnValues<uint32_t>& start) {
  uint32_t previous = 0;
  for (uint32_t offset : start.iter()) {
    if (offset < previous) return false;
    previous = offset;
  }
  return true;
}

IoResult<std::shared_ptr<const ColumnValues<uint32_t>>> open_start_offsets(OwnedBytes bytes) {
  auto start = load_u64_based_column_values<uint32_t>(std::move(bytes));
  if (!start) return start.take_err();
  if (!offsets_increase(**start))
    return err(IoError::invalid_data("Corrupted multivalued index: decreasing start offsets"));
  return std::move(*start);
}

}  // namespace

IoResult<MultiValueIndex> MultiValueIndex::open(OwnedBytes bytes, uint32_t format_version) {
  // Version 1 has no trailer: the whole input is start offsets, and a row without values shows as
  // two equal offsets.
  if (format_version == 1) {
    SORVANE_ASSIGN_OR_RETURN(auto start, open_start_offsets(bytes));
    return MultiValueIndex(std::nullopt, std::move(start));
  }
  if (bytes.len() < 4) return err(IoError::invalid_data("Corrupted multivalued index: no length"));
  const uint32_t optional_len = load_u32_le(bytes.data() + bytes.len() - 4);
  if (optional_len > bytes.len() - 4) {
    return err(IoError::invalid_data("Corrupted multivalued index: optional index longer than the index"));
  }
  SORVANE_ASSIGN_OR_RETURN(auto optional_index, OptionalIndex::open(bytes.slice(0, optional_len)));
  auto start = open_start_offsets(bytes.slice(optional_len, bytes.len() - 4));
  if (!start) return start.take_err();
  // One offset more than there are non-empty rows means *rank + 1 in value_range exists; widening
  // to 64 bits keeps the + 1 from wrapping.
  if ((*start)->num_vals() != static_cast<uint64_t>(optional_index.num_non_nulls()) + 1) {
    return err(IoError::invalid_data("Corrupted multivalued index: start offsets do not match the rows"));
  }
  return MultiValueIndex(std::move(optional_index), std::move(*start));
}

uint32_t MultiValueIndex::num_values() const {
  const uint32_t n = start_index_->num_vals();
  return n == 0 ? 0 : start_index_->get_val(n - 1);
}

ValueRange MultiValueIndex::value_range(uint32_t row) const {
  // With values only in rows 1 and 4 and offsets 0, 2, 3, row 4 has rank 1 and gets [2, 3); row 2
  // has no rank and gets the empty range.
  if (optional_index_) {
    const auto rank = optional_index_->rank_of_row(row);
    if (!rank) return {};
    return {start_index_->get_val(*rank), start_index_->get_val(*rank + 1)};
  }
  const uint32_t num_offsets = start_index_->num_vals();
  // The zero test must come first, as num_offsets - 1 would wrap. Offsets 0, 2, 2 describe two
  // rows, the second empty; row 2 is past the end.
  if (num_offsets == 0 || row >= num_offsets - 1) return {};
  return {start_index_->get_val(row), start_index_->get_val(row + 1)};
}

}  // namespace sorvane::columnar

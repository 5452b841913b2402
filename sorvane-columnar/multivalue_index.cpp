#include "sorvane-columnar/multivalue_index.h"

#include "sorvane-columnar/u64_based.h"
#include "sorvane-common/little_endian.h"

namespace sorvane::columnar {

IoResult<MultiValueIndex> MultiValueIndex::open(OwnedBytes bytes, uint32_t format_version) {
  if (format_version == 1) {
    auto start = load_u64_based_column_values<uint32_t>(bytes);
    if (!start) return start.take_err();
    return MultiValueIndex(std::nullopt, std::move(*start));
  }
  if (bytes.len() < 4) return err(IoError::invalid_data("Corrupted multivalued index: no length"));
  const uint32_t optional_len = load_u32_le(bytes.data() + bytes.len() - 4);
  if (optional_len > bytes.len() - 4) {
    return err(IoError::invalid_data("Corrupted multivalued index: optional index longer than the index"));
  }
  auto optional_index = OptionalIndex::open(bytes.slice(0, optional_len));
  if (!optional_index) return optional_index.take_err();
  auto start = load_u64_based_column_values<uint32_t>(bytes.slice(optional_len, bytes.len() - 4));
  if (!start) return start.take_err();
  if ((*start)->num_vals() != static_cast<uint64_t>(optional_index->num_non_nulls()) + 1) {
    return err(IoError::invalid_data("Corrupted multivalued index: start offsets do not match the rows"));
  }
  return MultiValueIndex(std::move(*optional_index), std::move(*start));
}

ValueRange MultiValueIndex::value_range(uint32_t row) const {
  if (optional_index_) {
    const auto rank = optional_index_->rank_of_row(row);
    if (!rank) return {};
    return {start_index_->get_val(*rank), start_index_->get_val(*rank + 1)};
  }
  const uint32_t num_offsets = start_index_->num_vals();
  if (num_offsets == 0 || row >= num_offsets - 1) return {};
  return {start_index_->get_val(row), start_index_->get_val(row + 1)};
}

}  // namespace sorvane::columnar

#pragma once
// Column<T>: one opened column of a ".fast" file: its column index (which
// value positions belong to a row) and its values of type T.
//
// Opening checks that the index and the values agree (an optional index has
// one value per non-null row, a multivalued index ends at the number of
// values); a full index cannot be checked without the row count, so a row
// beyond the stored values reads as a row without value. No read leaves the
// column's bytes. Immutable; copies share the index and the values.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sorvane-columnar/column_index.h"
#include "sorvane-columnar/column_values.h"

namespace sorvane::columnar {

template <class T>
struct Column {
  ColumnIndex index = ColumnIndex::full();
  std::shared_ptr<const ColumnValues<T>> values;

  ValueRange value_range(uint32_t row) const {
    const ValueRange range = index.value_range(row);
    if (range.end > values->num_vals()) return {};
    return range;
  }

  // The row's first value, if it has one.
  std::optional<T> first(uint32_t row) const {
    const ValueRange range = value_range(row);
    if (range.start >= range.end) return std::nullopt;
    return values->get_val(range.start);
  }

  // Appends the row's values to `out`.
  void values_for_row(uint32_t row, std::vector<T>& out) const {
    const ValueRange range = value_range(row);
    for (uint32_t p = range.start; p < range.end; ++p) out.push_back(values->get_val(p));
  }
};

}  // namespace sorvane::columnar

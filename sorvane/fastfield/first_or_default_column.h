#pragma once
// FirstOrDefaultColumn<T>: a column read as exactly one value per row: the
// row's first value, or a fixed default for a row without one. Collectors
// and sorting read fast fields through it.
//
// Rows are 0 .. num_vals - 1, num_vals being the column index's row count
// (the number of values of a full index, the stored row count of an
// optional or multivalued one). Range filters compare every row's value,
// defaults included, in T's own order. min and max are the stored values'.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sorvane-columnar/column.h"
#include "sorvane-columnar/column_values.h"

namespace sorvane {

template <class T>
class FirstOrDefaultColumn final : public columnar::ColumnValues<T> {
 public:
  FirstOrDefaultColumn(columnar::Column<T> column, T default_value)
      : column_(std::move(column)), default_(default_value), num_rows_(row_count(column_)) {}

  T get_val(uint32_t row) const override {
    const columnar::ValueRange range = column_.value_range(row);
    return range.start < range.end ? column_.values->get_val(range.start) : default_;
  }

  void get_vals(std::span<const uint32_t> rows, std::span<T> output) const override {
    SORVANE_ASSERT(rows.size() == output.size());
    size_t i = 0;
    for (; i + 4 <= rows.size(); i += 4) {
      output[i] = get_val(rows[i]);
      output[i + 1] = get_val(rows[i + 1]);
      output[i + 2] = get_val(rows[i + 2]);
      output[i + 3] = get_val(rows[i + 3]);
    }
    for (; i < rows.size(); ++i) output[i] = get_val(rows[i]);
  }

  void get_row_ids_for_value_range(T lo, T hi, uint32_t start, uint32_t end,
                                   std::vector<uint32_t>& output) const override {
    const uint32_t stop = end < num_rows_ ? end : num_rows_;
    for (uint32_t row = start; row < stop; ++row) {
      const T v = get_val(row);
      if (lo <= v && v <= hi) output.push_back(row);
    }
  }

  T min_value() const override { return column_.values->min_value(); }
  T max_value() const override { return column_.values->max_value(); }
  uint32_t num_vals() const override { return num_rows_; }

  T default_value() const { return default_; }
  const columnar::Column<T>& column() const { return column_; }

 private:
  static uint32_t row_count(const columnar::Column<T>& column) {
    const columnar::ColumnIndex& index = column.index;
    if (index.is_full()) return column.values->num_vals();
    if (const auto* multi = index.multivalue_index()) {
      if (multi->optional_index()) return multi->optional_index()->num_rows();
      const uint32_t offsets = multi->start_index()->num_vals();
      return offsets == 0 ? 0 : offsets - 1;
    }
    if (const auto* optional = index.optional_index()) return optional->num_rows();
    return 0;
  }

  columnar::Column<T> column_;
  T default_;
  uint32_t num_rows_;
};

}  // namespace sorvane

#pragma once
// ColumnValues<T>: the read interface of one column's values.
//
// A column's values are one sequence addressed by position 0 .. num_vals-1
// (which row a position belongs to is the column index's business). Every
// codec reader and every mapped view implements this interface; readers are
// immutable and shared between threads through std::shared_ptr.
//
//   get_val(i)                        value at position i (i < num_vals)
//   get_vals(indexes, out)            out[k] = get_val(indexes[k]); same length
//   get_vals_opt(indexes, out)        the same, every entry present
//   get_range(start, out)             out[k] = get_val(start + k)
//   get_row_ids_for_value_range(lo, hi, start, end, out)
//                                     positions p in [start, end), ascending,
//                                     with lo <= get_val(p) <= hi; whether `out`
//                                     is replaced or appended to is the codec's
//                                     (bit-packed codes replace, scans append)
//   min_value, max_value, num_vals    from the stored statistics
//   iter()                            get_val(0) .. get_val(num_vals - 1);
//                                     borrows the column
//
// The concrete reader behind a handle is recognised with dynamic_cast.

#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "sorvane-common/fatal.h"

namespace sorvane::columnar {

template <class T>
class ColumnValues {
 public:
  virtual ~ColumnValues() = default;

  virtual T get_val(uint32_t idx) const = 0;

  virtual void get_vals(std::span<const uint32_t> indexes, std::span<T> output) const {
    SORVANE_ASSERT(indexes.size() == output.size());
    size_t i = 0;
    for (; i + 4 <= indexes.size(); i += 4) {
      output[i] = get_val(indexes[i]);
      output[i + 1] = get_val(indexes[i + 1]);
      output[i + 2] = get_val(indexes[i + 2]);
      output[i + 3] = get_val(indexes[i + 3]);
    }
    for (; i < indexes.size(); ++i) output[i] = get_val(indexes[i]);
  }

  virtual void get_vals_opt(std::span<const uint32_t> indexes, std::span<std::optional<T>> output) const {
    SORVANE_ASSERT(indexes.size() == output.size());
    size_t i = 0;
    for (; i + 4 <= indexes.size(); i += 4) {
      output[i] = get_val(indexes[i]);
      output[i + 1] = get_val(indexes[i + 1]);
      output[i + 2] = get_val(indexes[i + 2]);
      output[i + 3] = get_val(indexes[i + 3]);
    }
    for (; i < indexes.size(); ++i) output[i] = get_val(indexes[i]);
  }

  virtual void get_range(uint64_t start, std::span<T> output) const {
    for (size_t k = 0; k < output.size(); ++k) output[k] = get_val(static_cast<uint32_t>(start + k));
  }

  // Default: a scan that appends the matching positions; end is clamped to
  // num_vals and lo > hi matches nothing.
  virtual void get_row_ids_for_value_range(T lo, T hi, uint32_t start, uint32_t end,
                                           std::vector<uint32_t>& output) const {
    const uint32_t stop = end < num_vals() ? end : num_vals();
    for (uint32_t p = start; p < stop; ++p) {
      const T v = get_val(p);
      if (lo <= v && v <= hi) output.push_back(p);
    }
  }

  virtual T min_value() const = 0;
  virtual T max_value() const = 0;
  virtual uint32_t num_vals() const = 0;

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(const ColumnValues* column, uint32_t pos) : column_(column), pos_(pos) {}
    T operator*() const { return column_->get_val(pos_); }
    Iterator& operator++() {
      ++pos_;
      return *this;
    }
    void operator++(int) { ++pos_; }
    bool operator==(const Iterator& other) const { return pos_ == other.pos_; }

   private:
    const ColumnValues* column_ = nullptr;
    uint32_t pos_ = 0;
  };

  struct Range {
    Iterator b, e;
    Iterator begin() const { return b; }
    Iterator end() const { return e; }
  };

  Range iter() const { return Range{Iterator(this, 0), Iterator(this, num_vals())}; }
};

}  // namespace sorvane::columnar

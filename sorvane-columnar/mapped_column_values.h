#pragma once
// Views of a shared ColumnValues of one type as another type.
//
// A view holds one reference to the wrapped column and copies nothing: each
// value read (and min, max, iteration) goes through `read`, and the bounds
// of get_row_ids_for_value_range go the other way through `bound` before the
// wrapped column filters. num_vals is forwarded unchanged.
//
//   to_u64_view(T column)   u64 view of i64, f64, bool, date through the
//                           order-preserving mapping; u64 columns are returned
//                           as they are. Used by merges.
//   to_f64_view(u64/i64)    nearest double; bounds truncated toward zero,
//                           saturating, NaN to 0. Used by the segment merger.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>

#include "sorvane-columnar/column_values.h"
#include "sorvane-columnar/monotonic_mapping.h"

namespace sorvane::columnar {

template <class To, class From, class Map>
class MappedColumnValues final : public ColumnValues<To> {
 public:
  explicit MappedColumnValues(std::shared_ptr<const ColumnValues<From>> inner) : inner_(std::move(inner)) {}

  To get_val(uint32_t idx) const override { return Map::read(inner_->get_val(idx)); }
  void get_row_ids_for_value_range(To lo, To hi, uint32_t start, uint32_t end,
                                   std::vector<uint32_t>& output) const override {
    inner_->get_row_ids_for_value_range(Map::bound(lo), Map::bound(hi), start, end, output);
  }
  To min_value() const override { return Map::read(inner_->min_value()); }
  To max_value() const override { return Map::read(inner_->max_value()); }
  uint32_t num_vals() const override { return inner_->num_vals(); }

  const std::shared_ptr<const ColumnValues<From>>& inner() const { return inner_; }

 private:
  std::shared_ptr<const ColumnValues<From>> inner_;
};

template <class T>
struct ToU64Map {
  static uint64_t read(const T& v) { return MonotonicMapping<T>::to_u64(v); }
  static T bound(uint64_t v) { return MonotonicMapping<T>::from_u64(v); }
};

template <class T>
std::shared_ptr<const ColumnValues<uint64_t>> to_u64_view(std::shared_ptr<const ColumnValues<T>> column) {
  if constexpr (std::is_same_v<T, uint64_t>) {
    return column;
  } else {
    return std::make_shared<MappedColumnValues<uint64_t, T, ToU64Map<T>>>(std::move(column));
  }
}

// Truncation of a double toward zero into an integer type, saturating at the
// type's limits; NaN gives 0.
template <class I>
I saturating_truncate(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  // 2^63 and 2^64 are exact doubles; anything at or above the bound saturates.
  constexpr double kUpper = std::is_signed_v<I> ? 9223372036854775808.0 : 18446744073709551616.0;
  if (v >= kUpper) return std::numeric_limits<I>::max();
  return static_cast<I>(v);
}

template <class I>
struct ToF64Map {
  static double read(I v) { return static_cast<double>(v); }
  static I bound(double v) { return saturating_truncate<I>(v); }
};

template <class I>
std::shared_ptr<const ColumnValues<double>> to_f64_view(std::shared_ptr<const ColumnValues<I>> column) {
  static_assert(std::is_same_v<I, uint64_t> || std::is_same_v<I, int64_t>);
  return std::make_shared<MappedColumnValues<double, I, ToF64Map<I>>>(std::move(column));
}

}  // namespace sorvane::columnar

#pragma once
// Order-preserving bijections between the column value types and u64.
//
// Every numeric, boolean and date column is stored as u64 values; the
// mapping is strictly monotonic, so value order and value ranges carry over
// to the stored numbers unchanged:
//   u64       identity
//   i64       bits XOR 2^63                  (-1 -> 0x7FFF..., 0 -> 0x8000...)
//   date      its i64 nanosecond timestamp, mapped as i64
//   f64       sign clear: bits XOR 2^63; sign set: NOT bits
//             (-0.0 -> 0x7FFF..., +0.0 -> 0x8000...)
//   bool      false 0, true 1 (back: any non-zero is true)
//   u32       zero-extended (back: the low 32 bits); row ids of start offsets
//
// `MonotonicMapping<T>` gives `to_u64` and `from_u64`. Date types are any
// type with `into_timestamp_nanos()` and `T::from_timestamp_nanos(i64)`, so
// this package does not depend on the schema's date type.

#include <bit>
#include <concepts>
#include <cstdint>

namespace sorvane::columnar {

template <class T>
struct MonotonicMapping;

template <>
struct MonotonicMapping<uint64_t> {
  static uint64_t to_u64(uint64_t v) { return v; }
  static uint64_t from_u64(uint64_t v) { return v; }
};

template <>
struct MonotonicMapping<uint32_t> {
  static uint64_t to_u64(uint32_t v) { return v; }
  static uint32_t from_u64(uint64_t v) { return static_cast<uint32_t>(v); }
};

template <>
struct MonotonicMapping<int64_t> {
  static uint64_t to_u64(int64_t v) { return static_cast<uint64_t>(v) ^ (uint64_t{1} << 63); }
  static int64_t from_u64(uint64_t v) { return static_cast<int64_t>(v ^ (uint64_t{1} << 63)); }
};

template <>
struct MonotonicMapping<double> {
  static uint64_t to_u64(double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    return (bits >> 63) == 0 ? bits ^ (uint64_t{1} << 63) : ~bits;
  }
  static double from_u64(uint64_t v) { return std::bit_cast<double>((v >> 63) != 0 ? v & ~(uint64_t{1} << 63) : ~v); }
};

template <>
struct MonotonicMapping<bool> {
  static uint64_t to_u64(bool v) { return v ? 1 : 0; }
  static bool from_u64(uint64_t v) { return v != 0; }
};

template <class T>
concept NanosTimestamp = requires(const T t, int64_t nanos) {
  { t.into_timestamp_nanos() } -> std::same_as<int64_t>;
  { T::from_timestamp_nanos(nanos) } -> std::same_as<T>;
};

template <NanosTimestamp T>
struct MonotonicMapping<T> {
  static uint64_t to_u64(const T& v) { return MonotonicMapping<int64_t>::to_u64(v.into_timestamp_nanos()); }
  static T from_u64(uint64_t v) { return T::from_timestamp_nanos(MonotonicMapping<int64_t>::from_u64(v)); }
};

}  // namespace sorvane::columnar

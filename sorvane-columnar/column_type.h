#pragma once
// Column types and numerical value types of the columnar format.
//
// ColumnType is the byte that ends a column's key in the column directory
// (name bytes, 0x00, type code), so the columns of one name sort by code:
//   0 I64  1 U64  2 F64  3 Bytes  4 Str  5 Bool  6 IpAddr  7 DateTime
// NumericalType is the type byte of a recorded number: 0 I64, 1 U64, 2 F64.
// A NumericalValue is a NumericalType with its 64-bit payload.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane::columnar {

enum class ColumnType : uint8_t {
  I64 = 0,
  U64 = 1,
  F64 = 2,
  Bytes = 3,
  Str = 4,
  Bool = 5,
  IpAddr = 6,
  DateTime = 7,
};

inline constexpr uint8_t kMaxColumnTypeCode = 7;

std::optional<ColumnType> column_type_from_code(uint8_t code);
std::string_view column_type_name(ColumnType type);

enum class NumericalType : uint8_t { I64 = 0, U64 = 1, F64 = 2 };

std::string_view numerical_type_name(NumericalType type);  // "I64", "U64", "F64"

inline ColumnType numerical_column_type(NumericalType type) { return static_cast<ColumnType>(type); }

struct NumericalValue {
  NumericalType type = NumericalType::U64;
  union {
    int64_t i64;
    uint64_t u64;
    double f64;
  };

  NumericalValue() : u64(0) {}
  static NumericalValue from_i64(int64_t v) {
    NumericalValue n;
    n.type = NumericalType::I64;
    n.i64 = v;
    return n;
  }
  static NumericalValue from_u64(uint64_t v) {
    NumericalValue n;
    n.type = NumericalType::U64;
    n.u64 = v;
    return n;
  }
  static NumericalValue from_f64(double v) {
    NumericalValue n;
    n.type = NumericalType::F64;
    n.f64 = v;
    return n;
  }

  // "I64(-3)", "U64(7)", "F64(0.5)".
  std::string debug() const;
};

// A date-time as signed 64-bit nanoseconds since the Unix epoch; the value
// type of DateTime columns.
struct DateTimeNanos {
  int64_t nanos = 0;
  static DateTimeNanos from_timestamp_nanos(int64_t n) { return DateTimeNanos{n}; }
  int64_t into_timestamp_nanos() const { return nanos; }
  friend auto operator<=>(const DateTimeNanos&, const DateTimeNanos&) = default;
};

}  // namespace sorvane::columnar

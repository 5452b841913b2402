/*
 * Turns a byte into a checked ColumnType, and types and numerical values into text.
 */
#include "sorvane-columnar/column_type.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sorvane::columnar {

std::optional<ColumnType> column_type_from_code(uint8_t code) {
  if (code > kMaxColumnTypeCode) return std::nullopt;
  return static_cast<ColumnType>(code);
}

std::string_view column_type_name(ColumnType type) {
  switch (type) {
    case ColumnType::I64: return "I64";
    case ColumnType::U64: return "U64";
    case ColumnType::F64: return "F64";
    case ColumnType::Bytes: return "Bytes";
    case ColumnType::Str: return "Str";
    case ColumnType::Bool: return "Bool";
    case ColumnType::IpAddr: return "IpAddr";
    case ColumnType::DateTime: return "DateTime";
  }
  // Reached only when type holds a number outside the enumerators, which a cast can produce.
  return "?";
}

std::string_view numerical_type_name(NumericalType type) {
  switch (type) {
    case NumericalType::I64: return "I64";
    case NumericalType::U64: return "U64";
    case NumericalType::F64: return "F64";
  }
  return "?";
}

std::string NumericalValue::debug() const {
  std::string out(numerical_type_name(type));
  out += '(';
  switch (type) {
    case NumericalType::I64: out += std::to_string(i64); break;
    case NumericalType::U64: out += std::to_string(u64); break;
    case NumericalType::F64: {
      // Shortest text that reads back as the same double.
      char buf[32];
      // Seventeen significant digits reproduce any finite double, while 0.1 already stops at
      // precision 1. NaN never equals itself, so it runs through every precision and keeps the
      // last text.
      for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, f64);
        if (std::strtod(buf, nullptr) == f64) break;
      }
      // 3.0 prints as 3 and gains .0 below; 100.0 prints as 1e+02 and, like inf and nan, is left
      // alone because of its letters.
      out += buf;
      // Whole numbers keep a fractional part, so the type stays visible.
      if (std::strpbrk(buf, ".eEna") == nullptr) out += ".0";
      break;
    }
  }
  out += ')';
  return out;
}

}  // namespace sorvane::columnar

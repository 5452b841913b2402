#pragma once
// ColumnOperation: the compact form in which the columnar writer records a
// column's rows and values in arena memory.
//
// One header byte: kind in the high two bits (0 NewDoc, 1 Value; 2 and 3
// never occur), payload length L (0..63) in the low six; then L payload
// bytes. Integers are little-endian and cut to their significant bytes
// (none for 0).
//
//   NewDoc(row)          L 0..4  the row
//   Value numerical      1 + n   NumericalType byte; I64 zigzag-coded and cut,
//                                U64 cut, F64 always its 8 IEEE-754 bytes
//   Value bool           1       0 or 1
//   Value IP address     16      the 16 octets as given
//   Value term id        0..4    the unordered term id
//
// Examples: NewDoc(0) = 00; NewDoc(300) = 02 2C 01; U64 0 = 41 01;
// I64 -1 = 42 00 01; true = 41 01; term id 0 = 40.

#include <array>
#include <cstdint>
#include <span>

#include "sorvane-columnar/column_type.h"
#include "sorvane-common/vint.h"

namespace sorvane::columnar {

// At most one header byte and 16 payload bytes.
struct EncodedOperation {
  std::array<uint8_t, 17> bytes{};
  uint8_t len = 0;
  std::span<const uint8_t> span() const { return {bytes.data(), len}; }
};

EncodedOperation encode_new_doc(uint32_t row);
EncodedOperation encode_numerical(NumericalValue value);
EncodedOperation encode_bool(bool value);
EncodedOperation encode_ip(const std::array<uint8_t, 16>& octets);
EncodedOperation encode_term_id(uint32_t term_id);

enum class OperationKind : uint8_t { NewDoc = 0, Value = 1 };

// One decoded operation: the row of a NewDoc, or the raw payload of a Value
// (interpreted by the column's kind with the value_* helpers below).
struct DecodedOperation {
  OperationKind kind;
  uint32_t row = 0;
  std::span<const uint8_t> payload;
};

// Steps through a column's recorded bytes. The bytes come from the same
// process's writer, so a malformed header is a programming error and stops
// with "Invalid op metadata byte".
class OperationReader {
 public:
  explicit OperationReader(std::span<const uint8_t> bytes) : rest_(bytes) {}
  bool next(DecodedOperation& op);

 private:
  std::span<const uint8_t> rest_;
};

NumericalValue value_as_numerical(std::span<const uint8_t> payload);
bool value_as_bool(std::span<const uint8_t> payload);
std::array<uint8_t, 16> value_as_ip(std::span<const uint8_t> payload);
uint32_t value_as_term_id(std::span<const uint8_t> payload);

}  // namespace sorvane::columnar

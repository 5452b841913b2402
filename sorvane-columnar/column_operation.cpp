/*
 * Packs recorded rows and values into short byte strings, a header and then a payload, and steps
 * back through them. The encoders start from header_only, and OperationReader::next cuts the
 * stream apart by the length in each header. A value does not say which kind of column it belongs
 * to, so the caller must pick the value_as_ function that matches the encoder used.
 */
#include "sorvane-columnar/column_operation.h"

#include <bit>
#include <cstring>

#include "sorvane-common/fatal.h"

namespace sorvane::columnar {

namespace {

constexpr uint8_t kNewDocKind = 0;
constexpr uint8_t kValueKind = 1;

// Adding 7 before the division rounds up: 300 has 9 significant bits and (9 + 7) / 8 gives 2
// bytes, while 0 gives 7 / 8 = 0 and so no payload.
uint8_t significant_bytes(uint64_t v) { return static_cast<uint8_t>((64 - std::countl_zero(v) + 7) / 8); }

EncodedOperation header_only(uint8_t kind, uint8_t len) {
  EncodedOperation op;
  op.bytes[0] = static_cast<uint8_t>(kind << 6 | len);
  op.len = static_cast<uint8_t>(1 + len);
  return op;
}

// Header, then the low `n` bytes of v.
EncodedOperation cut_integer(uint8_t kind, uint64_t v) {
  const uint8_t n = significant_bytes(v);
  EncodedOperation op = header_only(kind, n);
  for (uint8_t i = 0; i < n; ++i) op.bytes[1 + i] = static_cast<uint8_t>(v >> (8 * i));
  return op;
}

uint64_t read_cut(std::span<const uint8_t> bytes) {
  SORVANE_ASSERT(bytes.size() <= 8);
  uint64_t v = 0;
  // The cast comes before the shift because shifts reach 56 bits, more than a promoted byte can
  // hold.
  for (size_t i = 0; i < bytes.size(); ++i) v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return v;
}

}  // namespace

EncodedOperation encode_new_doc(uint32_t row) { return cut_integer(kNewDocKind, row); }

EncodedOperation encode_numerical(NumericalValue value) {
  uint64_t bits = 0;
  uint8_t n = 0;
  switch (value.type) {
    case NumericalType::I64:
      // Zigzag keeps small negatives short: -3 becomes 5 and takes one byte, where its two's
      // complement form would need eight.
      bits = (static_cast<uint64_t>(value.i64) << 1) ^ static_cast<uint64_t>(value.i64 >> 63);
      n = significant_bytes(bits);
      break;
    case NumericalType::U64:
      bits = value.u64;
      n = significant_bytes(bits);
      break;
    case NumericalType::F64:
      bits = std::bit_cast<uint64_t>(value.f64);
      n = 8;
      break;
  }
  EncodedOperation op = header_only(kValueKind, static_cast<uint8_t>(1 + n));
  op.bytes[1] = static_cast<uint8_t>(value.type);
  for (uint8_t i = 0; i < n; ++i) op.bytes[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
  return op;
}

EncodedOperation encode_bool(bool value) {
  EncodedOperation op = header_only(kValueKind, 1);
  op.bytes[1] = value ? 1 : 0;
  return op;
}

EncodedOperation encode_ip(const std::array<uint8_t, 16>& octets) {
  EncodedOperation op = header_only(kValueKind, 16);
  std::memcpy(op.bytes.data() + 1, octets.data(), 16);
  return op;
}

EncodedOperation encode_term_id(uint32_t term_id) { return cut_integer(kValueKind, term_id); }

bool OperationReader::next(DecodedOperation& op) {
  if (rest_.empty()) return false;
  const uint8_t header = rest_[0];
  // A set top bit means kind 2 or 3, so past this check whatever is not a NewDoc is a Value.
  if (header & 0x80) fatal("Invalid op metadata byte");
  const uint8_t len = header & 0x3F;
  SORVANE_ASSERT(rest_.size() >= 1u + len);
  const auto payload = rest_.subspan(1, len);
  // The payload still views the recorded bytes, so they must outlive its use.
  rest_ = rest_.subspan(1 + len);
  if ((header >> 6) == kNewDocKind) {
    SORVANE_ASSERT(len <= 4);
    // op.payload keeps what an earlier call left there, so callers must look at kind first.
    op.kind = OperationKind::NewDoc;
    op.row = static_cast<uint32_t>(read_cut(payload));
  } else {
    op.kind = OperationKind::Value;
    op.payload = payload;
  }
  return true;
}

NumericalValue value_as_numerical(std::span<const uint8_t> payload) {
  SORVANE_ASSERT(!payload.empty() && payload[0] <= 2);
  const uint64_t bits = read_cut(payload.subspan(1));
  switch (static_cast<NumericalType>(payload[0])) {
    // Undoes the zigzag: an odd code flips all bits after the shift, so 5 gives 2 ^ -1 = -3.
    case NumericalType::I64: return NumericalValue::from_i64(static_cast<int64_t>((bits >> 1) ^ (0 - (bits & 1))));
    case NumericalType::U64: return NumericalValue::from_u64(bits);
    case NumericalType::F64: return NumericalValue::from_f64(std::bit_cast<double>(bits));
  }
  return NumericalValue();
}

bool value_as_bool(std::span<const uint8_t> payload) {
  SORVANE_ASSERT(payload.size() == 1);
  return payload[0] == 1;
}

std::array<uint8_t, 16> value_as_ip(std::span<const uint8_t> payload) {
  SORVANE_ASSERT(payload.size() == 16);
  std::array<uint8_t, 16> octets;
  std::memcpy(octets.data(), payload.data(), 16);
  return octets;
}

uint32_t value_as_term_id(std::span<const uint8_t> payload) {
  SORVANE_ASSERT(payload.size() <= 4);
  return static_cast<uint32_t>(read_cut(payload));
}

}  // namespace sorvane::columnar

/*
 * Turns integers into stop-bit VInts and back. Writers encode into a local buffer before handing
 * bytes to a Writer, while the vector forms append directly. The 64- and 128-bit readers share one
 * template that checks length and range as it goes; the 32-bit readers share a helper that reports
 * failure as an empty optional, which one caller turns into a fatal stop and the other into an
 * error.
 */
#include "sorvane-common/vint.h"

#include <optional>

#include "sorvane-common/fatal.h"

namespace sorvane {

namespace {

constexpr const char* kEndOfBuffer = "Reach end of buffer while reading VInt";
constexpr const char* kInvalidVInt32 = "Corrupted data. Invalid VInt 32";

// Decodes up to `max_bytes` bytes into an unsigned integer of `bits` bits.
// The last allowed byte may only carry the bits that are left.
template <class U, size_t max_bytes, unsigned bits>
IoResult<U> read_var(std::span<const uint8_t>& cursor) {
  U value = 0;
  unsigned shift = 0;
  const size_t n = cursor.size();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = cursor[i];
    const U group = b & 0x7F;
    // On the last allowed byte, bits - shift is the room left: 64 - 63 = 1 bit for a u64, 128 -
    // 126 = 2 for a u128. A tenth byte of 0x82 carries 2, and 2 >> 1 is not zero, so it is refused
    // before the shift below would drop the bit.
    if (i + 1 == max_bytes && (group >> (bits - shift)) != 0) {
      cursor = cursor.subspan(n);
      return err(IoError::invalid_data("Invalid VInt: the value does not fit in " + std::to_string(bits) + " bits"));
    }
    value |= group << shift;
    if (b & 0x80) {
      cursor = cursor.subspan(i + 1);
      return value;
    }
    if (i + 1 == max_bytes) {
      cursor = cursor.subspan(n);
      return err(IoError::invalid_data("Invalid VInt: longer than " + std::to_string(max_bytes) + " bytes"));
    }
    shift += 7;
  }
  cursor = cursor.subspan(n);
  return err(IoError::invalid_data(kEndOfBuffer));
}

// Five groups hold 35 bits, so the sum is kept in 64 and compared at the stop bit: after four 7F
// bytes, 8F gives 2^32 - 1, while 90 sets bit 32 and fails. Unlike read_var, a failure leaves the
// cursor where it was.
std::optional<uint32_t> read_vint32(std::span<const uint8_t>& cursor) {
  uint64_t value = 0;
  const size_t n = cursor.size() < 5 ? cursor.size() : 5;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = cursor[i];
    value |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if (b & 0x80) {
      if (value > UINT32_MAX) return std::nullopt;
      cursor = cursor.subspan(i + 1);
      return static_cast<uint32_t>(value);
    }
  }
  return std::nullopt;
}

}  // namespace

void write_multibyte_vint(uint64_t value, std::vector<uint8_t>& out) {
  std::array<uint8_t, kMaxVIntBytes> buf;
  const size_t n = encode_vint(value, buf);
  out.insert(out.end(), buf.begin(), buf.begin() + n);
}

IoResult<void> write_vint(uint64_t value, Writer& out) {
  std::array<uint8_t, kMaxVIntBytes> buf;
  const size_t n = encode_vint(value, buf);
  return out.write_all(std::span<const uint8_t>(buf.data(), n));
}

// Zero skips the loop and still writes its one byte, 80.
void write_wide_vint(u128 value, std::vector<uint8_t>& out) {
  while (value >= 128) {
    out.push_back(static_cast<uint8_t>(value & 0x7F));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value | 0x80));
}

IoResult<void> write_wide_vint(u128 value, Writer& out) {
  std::vector<uint8_t> buf;
  write_wide_vint(value, buf);
  return out.write_all(buf);
}

IoResult<uint64_t> read_vint(std::span<const uint8_t>& cursor) {
  // Fast path: a one-byte value.
  if (!cursor.empty() && (cursor[0] & 0x80)) {
    const uint64_t v = cursor[0] & 0x7F;
    cursor = cursor.subspan(1);
    return v;
  }
  return read_var<uint64_t, kMaxVIntBytes, 64>(cursor);
}

IoResult<u128> read_wide_vint(std::span<const uint8_t>& cursor) {
  return read_var<u128, kMaxWideVIntBytes, 128>(cursor);
}

uint32_t read_multibyte_u32_vint(std::span<const uint8_t>& cursor) {
  const auto v = read_vint32(cursor);
  // The dereference below relies on fatal not returning.
  if (!v) fatal(kInvalidVInt32);
  return *v;
}

IoResult<uint32_t> read_u32_vint_checked(std::span<const uint8_t>& cursor) {
  const auto v = read_vint32(cursor);
  if (!v) return err(IoError::invalid_data(kInvalidVInt32));
  return *v;
}

}  // namespace sorvane

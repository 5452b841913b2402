#include "sorvane-sstable/leb128.h"

namespace sorvane {

void leb128_encode(uint64_t value, std::vector<uint8_t>& out) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

std::optional<uint64_t> leb128_decode(std::span<const uint8_t>& cursor) {
  uint64_t value = 0;
  for (size_t i = 0; i < cursor.size() && i < 10; ++i) {
    const uint8_t b = cursor[i];
    const uint64_t group = b & 0x7F;
    // The tenth byte may only hold the top bit of a u64.
    if (i == 9 && group > 1) return std::nullopt;
    value |= group << (7 * i);
    if ((b & 0x80) == 0) {
      cursor = cursor.subspan(i + 1);
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace sorvane

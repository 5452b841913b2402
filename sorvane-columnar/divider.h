#pragma once
// DividerU64: division of u64 values by a divisor fixed at run time.
//
// The codecs divide every value by the column's gcd, a constant known only
// once the column has been read. A power of two becomes a shift; any other
// divisor d becomes a multiply-high by a precomputed magic number m and a
// fix-up shift (round-up method):
//   l = bit width of d (so 2^(l-1) < d < 2^l)
//   m = floor(2^64 * (2^l - d) / d) + 1
//   q = mulhi(m, n);  n / d = (((n - q) >> 1) + q) >> (l - 1)
// which equals plain integer division for every n and every d >= 1.

#include <bit>
#include <cstdint>

#include "sorvane-common/fatal.h"

namespace sorvane::columnar {

class DividerU64 {
 public:
  explicit DividerU64(uint64_t divisor) {
    SORVANE_ASSERT(divisor != 0);
    if (std::has_single_bit(divisor)) {
      shift_ = static_cast<uint8_t>(std::countr_zero(divisor));
      return;
    }
    const unsigned l = static_cast<unsigned>(std::bit_width(divisor));
    const unsigned __int128 two_l_minus_d = (static_cast<unsigned __int128>(1) << l) - divisor;
    magic_ = static_cast<uint64_t>((two_l_minus_d << 64) / divisor) + 1;
    shift_ = static_cast<uint8_t>(l - 1);
    power_of_two_ = false;
  }

  uint64_t divide(uint64_t n) const {
    if (power_of_two_) return n >> shift_;
    const uint64_t q = static_cast<uint64_t>((static_cast<unsigned __int128>(magic_) * n) >> 64);
    return (((n - q) >> 1) + q) >> shift_;
  }

 private:
  uint64_t magic_ = 0;
  uint8_t shift_ = 0;
  bool power_of_two_ = true;
};

}  // namespace sorvane::columnar

#pragma once
// Field norms: the length of a field in one document squeezed into one byte,
// its FieldnormId.
//
// The 256 ids stand for strictly increasing lengths: ids 0-40 for 0-40
// exactly; above, with m = id - 40, length = 24 + (8 + m % 8) * 2^(m / 8 + 1),
// so each group of 8 ids doubles the step (41-48 step 2, 49-56 step 4, ...),
// up to id 255 = 2,013,265,944. A length maps to the largest id whose length
// does not exceed it.

#include <array>
#include <cstdint>

namespace sorvane {

using FieldnormId = uint8_t;

namespace fieldnorm_detail {
constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t id = 0; id < 256; ++id) {
    if (id <= 40) {
      t[id] = id;
    } else {
      const uint32_t m = id - 40;
      t[id] = 24 + (8 + m % 8) * (1u << (m / 8 + 1));
    }
  }
  return t;
}
}  // namespace fieldnorm_detail

inline constexpr std::array<uint32_t, 256> kFieldnormTable = fieldnorm_detail::make_table();
static_assert(kFieldnormTable[41] == 42 && kFieldnormTable[255] == 2013265944u);

// The length an id stands for.
inline uint32_t id_to_fieldnorm(FieldnormId id) { return kFieldnormTable[id]; }

// The largest id whose length is <= `length`.
inline FieldnormId fieldnorm_to_id(uint32_t length) {
  uint32_t lo = 0, hi = 256;  // the answer lies in [lo, hi)
  while (hi - lo > 1) {
    const uint32_t mid = (lo + hi) / 2;
    if (kFieldnormTable[mid] <= length) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return static_cast<FieldnormId>(lo);
}

}  // namespace sorvane

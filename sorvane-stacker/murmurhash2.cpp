/*
 * Hashes a byte string in little-endian four-byte steps, folds in the last one to three bytes,
 * then mixes high bits into low ones.
 */
#include "sorvane-stacker/murmurhash2.h"

#include "sorvane-common/little_endian.h"

namespace sorvane {

uint32_t murmurhash2(std::span<const uint8_t> key, uint32_t seed) {
  constexpr uint32_t m = 0x5bd1e995;
  const uint8_t* p = key.data();
  size_t len = key.size();
  uint32_t h = seed ^ static_cast<uint32_t>(len);
  while (len >= 4) {
    uint32_t k = load_u32_le(p);
    k *= m;
    k ^= k >> 24;
    k *= m;
    h *= m;
    h ^= k;
    p += 4;
    len -= 4;
  }
  // "abcdefg" leaves "efg", so tail is 0x676665; lengths divisible by four skip this.
  if (len > 0) {
    uint32_t tail = p[0];
    if (len > 1) tail |= uint32_t{p[1]} << 8;
    if (len > 2) tail |= uint32_t{p[2]} << 16;
    h ^= tail;
    h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

}  // namespace sorvane

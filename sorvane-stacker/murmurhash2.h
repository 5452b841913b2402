#pragma once
// MurmurHash2, 32-bit variant, with the seed the term hash map uses.

#include <cstdint>
#include <span>

namespace sorvane {

inline constexpr uint32_t kMurmurHash2Seed = 0xc13f64afu;

uint32_t murmurhash2(std::span<const uint8_t> key, uint32_t seed = kMurmurHash2Seed);

}  // namespace sorvane

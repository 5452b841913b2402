#pragma once
// Chooses the seed and displacement pairs of a perfect-hash table (layout in
// config/page_assets.h) for a set of distinct keys: one bucket per five keys,
// rounded up, and exactly one slot per key.
//
// Buckets are placed largest first; each takes the first pair (d0, d1) that
// puts all its keys in free slots. When some bucket finds no pair (two of its
// keys share f1 and f2), the next seed is tried.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "config/page_assets.h"
#include "sorvane-common/result.h"

namespace pages {

struct PerfectHashLayout {
  std::uint64_t seed = 0;
  std::vector<config::Displacement> buckets;
  std::vector<std::size_t> slot_keys;  // slot -> index into the keys
};

// Fails on a repeated key, or when no seed up to a large bound works.
sorvane::Result<PerfectHashLayout> build_perfect_hash(std::span<const std::string> keys);

}  // namespace pages

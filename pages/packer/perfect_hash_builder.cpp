/*
 * Finds a collision-free table for a set of keys by trying seeds from zero upwards until the keys
 * of each bucket can be shifted into free slots. An attempt resets the layout before filling it,
 * so nothing from a failed seed reaches the caller. Hashing and slot arithmetic come from config,
 * because a lookup has to arrive at the same slots.
 */
#include "pages/packer/perfect_hash_builder.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace pages {
namespace {

constexpr std::uint64_t kMaxSeeds = 10'000;

// Places every bucket for one seed; false when a bucket fits nowhere.
bool place_all(std::span<const std::string> keys, std::uint64_t seed, PerfectHashLayout& layout) {
  const std::size_t slots = keys.size();
  const std::size_t bucket_total = config::bucket_count(slots);
  std::vector<config::KeyPlace> places;
  std::vector<std::vector<std::size_t>> members(bucket_total);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    places.push_back(config::key_place(config::page_key_hash(keys[i], seed), bucket_total, slots));
    members[places.back().bucket].push_back(i);
  }
  std::vector<std::size_t> order(bucket_total);
  for (std::size_t b = 0; b < bucket_total; ++b) order[b] = b;
  // Large buckets need several free slots at once, which is easiest while the table is empty. The
  // stable sort keeps buckets of equal size in index order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return members[a].size() > members[b].size(); });

  layout.seed = seed;
  layout.buckets.assign(bucket_total, {});
  layout.slot_keys.assign(slots, slots);  // `slots` marks a free slot
  std::vector<std::uint32_t> chosen;
  for (auto bucket : order) {
    const auto& keys_here = members[bucket];
    // Sizes descend, so the remaining buckets are empty too and keep their default displacement.
    if (keys_here.empty()) break;
    bool placed = false;
    for (std::uint32_t d0 = 0; d0 < slots && !placed; ++d0) {
      for (std::uint32_t d1 = 0; d1 < slots && !placed; ++d1) {
        chosen.clear();
        for (auto key : keys_here) {
          auto slot = config::displaced_slot(places[key], {d0, d1}, slots);
          // chosen holds the slots picked for this bucket's earlier keys; slot_keys does not show
          // them yet, as nothing is written until the whole bucket fits.
          if (layout.slot_keys[slot] != slots || std::find(chosen.begin(), chosen.end(), slot) != chosen.end()) break;
          chosen.push_back(slot);
        }
        if (chosen.size() != keys_here.size()) continue;
        for (std::size_t i = 0; i < chosen.size(); ++i) layout.slot_keys[chosen[i]] = keys_here[i];
        layout.buckets[bucket] = {d0, d1};
        placed = true;
      }
    }
    if (!placed) return false;
  }
  return true;
}

}  // namespace

sorvane::Result<PerfectHashLayout> build_perfect_hash(std::span<const std::string> keys) {
  std::set<std::string_view> seen;
  for (const auto& key : keys) {
    // Equal keys hash alike under every seed, so without this check the search would use up its
    // seeds in vain.
    if (!seen.insert(key).second) return sorvane::err("repeated key " + key);
  }
  PerfectHashLayout layout;
  if (keys.empty()) return layout;
  for (std::uint64_t seed = 0; seed < kMaxSeeds; ++seed) {
    if (place_all(keys, seed, layout)) return layout;
  }
  return sorvane::err("no perfect hash found for " + std::to_string(keys.size()) + " keys");
}

}  // namespace pages

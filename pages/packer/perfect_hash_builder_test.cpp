/*
 * Builds tables over generated keys and reads them back through config::PerfectHashMap, so builder
 * and lookup are tested together. The builder returns key indexes by slot, and the test turns them
 * into the entries the map needs.
 */
#include "pages/packer/perfect_hash_builder.h"

#include <gtest/gtest.h>

#include <set>

namespace pages {
namespace {

std::vector<std::string> keys_of(std::size_t n) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < n; ++i) keys.push_back("/assets/file-" + std::to_string(i) + ".webp");
  return keys;
}

// Every key finds itself through one bucket and one slot; the table has one
// bucket per five keys, rounded up, and one slot per key.
TEST(PerfectHashBuilder, EveryKeyHasASlotOfItsOwn) {
  // 4, 5 and 6 keys surround the step to a second bucket: (5 + 4) / 5 is 1, (6 + 4) / 5 is 2.
  for (std::size_t n : {1u, 4u, 5u, 6u, 47u, 500u}) {
    auto keys = keys_of(n);
    auto layout = build_perfect_hash(keys);
    ASSERT_TRUE(layout) << n << ": " << layout.error();
    EXPECT_EQ(layout->buckets.size(), (n + 4) / 5) << n;
    ASSERT_EQ(layout->slot_keys.size(), n);
    EXPECT_EQ(std::set<std::size_t>(layout->slot_keys.begin(), layout->slot_keys.end()).size(), n);

    std::vector<config::PerfectHashMap<std::size_t>::Entry> slots;
    // Entries must stand in slot order, since the map finds them by position.
    for (auto key : layout->slot_keys) slots.push_back({keys[key], key});
    config::PerfectHashMap<std::size_t> map{layout->seed, layout->buckets, slots};
    for (std::size_t i = 0; i < n; ++i) {
      const auto* found = map.find(keys[i]);
      ASSERT_NE(found, nullptr) << keys[i];
      EXPECT_EQ(*found, i);
    }
    // With no free slots, an unknown key still lands on an occupied one, so the stored key has to
    // be compared.
    for (std::string miss : {"", "/", "/assets/file-.webp", "/ASSETS/FILE-0.WEBP", "/assets/file-0.webp?asset"}) {
      EXPECT_EQ(map.find(miss), nullptr) << miss;
    }
  }
}

TEST(PerfectHashBuilder, EmptyAndRepeatedKeys) {
  auto empty = build_perfect_hash({});
  ASSERT_TRUE(empty);
  config::PerfectHashMap<int> map{empty->seed, {}, {}};
  EXPECT_EQ(map.find("/index.html"), nullptr);

  std::vector<std::string> repeated{"/a", "/b", "/a"};
  auto failed = build_perfect_hash(repeated);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "repeated key /a");
}

}  // namespace
}  // namespace pages

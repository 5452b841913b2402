/*
 * Checks the term info store's byte layout, its round trips over block borders, and its refusal of
 * values it cannot hold and of damaged bytes. The tests serialize into a vector and open a store
 * from it, so single bytes can be inspected or changed in between.
 */
#include "sorvane/termdict/term_info_store.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "sorvane-common/little_endian.h"

namespace sorvane {
namespace {

using Bytes = std::vector<uint8_t>;

// Uses EXPECT because the fatal ASSERT macros need a function returning void; the inner test keeps
// a failed result from being dereferenced.
Bytes serialize_infos(const std::vector<TermInfo>& infos) {
  TermInfoStoreWriter w;
  for (const auto& i : infos) w.write_term_info(i);
  Bytes out;
  VecWriter sink(out);
  auto n = w.serialize(sink);
  EXPECT_TRUE(n.ok());
  if (n.ok()) {
    EXPECT_EQ(*n, out.size());
  }
  return out;
}

IoResult<TermInfoStore> open_store(Bytes bytes) {
  return TermInfoStore::open(FileSlice::from_bytes(OwnedBytes::from_vector(std::move(bytes))));
}

// Consecutive ranges as a writer of postings would produce them.
std::vector<TermInfo> random_infos(std::mt19937_64& rng, size_t n, bool positions) {
  std::vector<TermInfo> infos;
  // Starting above zero makes the offsets differ from the absolute values, so a lost reference
  // start would show.
  uint64_t p = 1000, q = 77;
  for (size_t i = 0; i < n; ++i) {
    TermInfo t;
    t.doc_freq = static_cast<uint32_t>(rng() % 5 == 0 ? rng() % 100000 : rng() % 4);
    t.postings_start = p;
    // Lengths can be 0 and are now and then large, so empty ranges and varied widths both occur.
    p += rng() % 3 == 0 ? rng() % 70000 : rng() % 40;
    t.postings_end = p;
    t.positions_start = q;
    // Without positions every start and end stays 77, which gives a positions width of 0.
    if (positions) q += rng() % 500;
    t.positions_end = q;
    infos.push_back(t);
  }
  return infos;
}

TEST(TermInfoStore, EmptyAndSingleTerm) {
  const Bytes empty = serialize_infos({});
  EXPECT_EQ(empty, Bytes(16, 0));
  ASSERT_TRUE(open_store(empty).ok());
  EXPECT_EQ(open_store(empty)->num_terms(), 0u);

  const TermInfo one{3, 10, 30, 5, 9};
  const Bytes bytes = serialize_infos({one});
  // Header, one meta, then only the trailing pair: 20 (5 bits) and 4 (3 bits).
  ASSERT_EQ(bytes.size(), 16u + 39 + 1);
  EXPECT_EQ(load_u64_le(bytes.data()), 39u);
  EXPECT_EQ(load_u64_le(bytes.data() + 8), 1u);
  // The meta starts at byte 16, behind the header, and its three widths are its bytes 36 to 38.
  EXPECT_EQ(bytes[16 + 37], 5);  // postings width
  EXPECT_EQ(bytes[16 + 38], 3);  // positions width
  EXPECT_EQ(open_store(bytes)->get(0), one);
}

TEST(TermInfoStore, RoundTripsAcrossBlocks) {
  std::mt19937_64 rng(4);
  // 256 leaves no partial block for serialize to pack, and 257 ends with a block of a single term.
  for (const size_t n : {255, 256, 257, 300, 1000}) {
    for (const bool positions : {true, false}) {
      const auto infos = random_infos(rng, n, positions);
      const auto store = open_store(serialize_infos(infos));
      ASSERT_TRUE(store.ok());
      ASSERT_EQ(store->num_terms(), n);
      for (size_t o = 0; o < n; ++o) ASSERT_EQ(store->get(o), infos[o]) << n << " " << o;
      EXPECT_EQ(store->get(n), TermInfo{});
    }
  }
}

TEST(TermInfoStore, WidthZeroForEqualDocFreqs) {
  std::vector<TermInfo> infos;
  // Only the first term has a doc_freq other than 0, and it lies in the meta, so the packed width
  // is 0 despite the 9.
  for (uint64_t i = 0; i < 10; ++i) infos.push_back({i == 0 ? 9u : 0u, i * 4, i * 4 + 4, 0, 0});
  const Bytes bytes = serialize_infos(infos);
  EXPECT_EQ(bytes[16 + 36], 0);  // doc_freq width
  EXPECT_EQ(bytes[16 + 38], 0);  // positions width
  const auto store = open_store(bytes);
  for (size_t o = 0; o < infos.size(); ++o) EXPECT_EQ(store->get(o), infos[o]);
}

TEST(TermInfoStore, RefusesWhatItCannotStore) {
  TermInfoStoreWriter w;
  // A length of 2^32 is the smallest that the meta's 32-bit field cannot hold.
  w.write_term_info({1, 0, uint64_t{1} << 32, 0, 0});
  Bytes out;
  VecWriter sink(out);
  EXPECT_FALSE(w.serialize(sink).ok());
  EXPECT_TRUE(out.empty());
}

TEST(TermInfoStore, RefusesDamagedMetas) {
  std::mt19937_64 rng(8);
  // 600 terms make three blocks, hence three metas.
  const Bytes good = serialize_infos(random_infos(rng, 600, true));
  auto changed = [&](size_t at, uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  Bytes short_area = good;
  // 38 is not a multiple of the meta length.
  store_u64_le(short_area.data(), 38);
  Bytes long_area = good;
  store_u64_le(long_area.data(), 1 << 20);
  Bytes wrapping_count(16, 0);  // no metas for 2^64 - 1 terms
  store_u64_le(wrapping_count.data() + 8, ~uint64_t{0});
  Bytes more_terms = good;
  // 800 terms would need four metas.
  store_u64_le(more_terms.data() + 8, 800);
  // Byte 16 + 39 + 7 is the highest byte of the second block's offset, so 0x10 there moves the
  // offset to 2^60 or beyond. The width 57 is one above the limit.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"header cut", Bytes(good.begin(), good.begin() + 15)},
      {"meta area under 39 bytes", short_area},
      {"meta area past the end", long_area},
      {"more terms than metas", more_terms},
      {"term count near 2^64", wrapping_count},
      {"width 57", changed(16 + 37, 57)},
      {"packed data cut", Bytes(good.begin(), good.end() - 1)},
      {"offset past the data", changed(16 + 39 + 7, 0x10)},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(open_store(bytes).ok()) << name;
}

}  // namespace
}  // namespace sorvane

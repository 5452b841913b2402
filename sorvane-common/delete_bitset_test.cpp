/*
 * Builds delete file bodies by hand, opens them and compares what the set reports with known doc
 * ids, then does the same for sets written by AliveBitsBuilder and for intersections. The helpers
 * at the top carry the tests: body lays out the bytes, open_ok turns them into a set and expects
 * success, alive_docs lists a set through its iterator, and serialized captures what the builder
 * writes.
 */
#include "sorvane-common/delete_bitset.h"

#include <gtest/gtest.h>

#include "sorvane-common/little_endian.h"

namespace sorvane {
namespace {

// A delete file body: N, then the given words.
OwnedBytes body(uint32_t num_bits, std::vector<uint64_t> words) {
  std::vector<uint8_t> out;
  write_u32(num_bits, out);
  for (uint64_t w : words) write_u64(w, out);
  return OwnedBytes::from_vector(std::move(out));
}

DeleteBitSet open_ok(uint32_t num_bits, std::vector<uint64_t> words) {
  auto set = DeleteBitSet::open(body(num_bits, std::move(words)));
  EXPECT_TRUE(set.ok()) << (set.ok() ? "" : set.error().message());
  return std::move(*set);
}

// Calls next() until it returns nothing, so the order and the end of the iteration are tested
// along with the ids.
std::vector<uint32_t> alive_docs(const DeleteBitSet& set) {
  std::vector<uint32_t> out;
  auto it = set.iter_alive();
  while (auto doc = it.next()) out.push_back(*doc);
  return out;
}

std::vector<uint8_t> serialized(const AliveBitsBuilder& b) {
  std::vector<uint8_t> out;
  VecWriter w(out);
  EXPECT_TRUE(b.serialize(w).ok());
  return out;
}

TEST(DeleteBitSet, OpenRefusesBodiesThatDoNotHoldTheirBits) {
  struct Case {
    OwnedBytes body;
    const char* why;
  };
  std::vector<uint8_t> three = {1, 0, 0};
  // The header is 4 bytes with N = 8, followed by 7 data bytes, one short of a word.
  std::vector<uint8_t> ragged = {8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7};
  // 65 and 64 documents sit on either side of a word boundary: 65 need a second word, 64 must not
  // have one.
  const Case cases[] = {
      {OwnedBytes::from_vector(three), "shorter than its 4-byte header"},
      {OwnedBytes::from_vector(ragged), "not a whole number of 8-byte words"},
      {body(65, {~0ull}), "holds 1 words for 65 documents, expected 2"},
      {body(64, {~0ull, 0}), "holds 2 words for 64 documents, expected 1"},
      {body(1, {}), "holds 0 words for 1 documents, expected 1"},
  };
  for (const auto& c : cases) {
    auto set = DeleteBitSet::open(c.body);
    ASSERT_FALSE(set.ok()) << c.why;
    EXPECT_EQ(set.error().kind(), IoErrorKind::InvalidData);
    EXPECT_NE(set.error().message().find(c.why), std::string::npos) << set.error().message();
  }
}

TEST(DeleteBitSet, BitLayoutAndCounts) {
  // Doc 7 is the top bit of byte 0, doc 64 bit 0 of byte 8.
  const DeleteBitSet set = open_ok(128, {uint64_t{1} << 7, 1});
  EXPECT_TRUE(set.is_alive(7));
  EXPECT_TRUE(set.is_alive(64));
  EXPECT_FALSE(set.is_alive(0));
  EXPECT_FALSE(set.is_alive(65));
  EXPECT_EQ(set.num_alive_docs(), 2u);
  // The deleted count is not stored but follows from 128 - 2.
  EXPECT_EQ(set.num_deleted_docs(), 126u);

  // 128 bits with three cleared.
  const DeleteBitSet most = open_ok(128, {~0ull & ~(1ull << 5) & ~(1ull << 63), ~0ull & ~(1ull << 0)});
  EXPECT_EQ(most.num_alive_docs(), 125u);

  // Padding bits a damaged file sets are no documents.
  const DeleteBitSet padded = open_ok(70, {~0ull, ~0ull});
  // N = 70 uses 6 bits of the second word, so its other 58 set bits must not count as alive;
  // otherwise the deleted count, N less the live ones, would wrap.
  EXPECT_EQ(padded.num_alive_docs(), 70u);
  EXPECT_EQ(padded.num_deleted_docs(), 0u);
  EXPECT_EQ(alive_docs(padded).size(), 70u);
}

TEST(DeleteBitSet, IteratesLiveDocsOnly) {
  struct Case {
    uint32_t num_bits;
    std::vector<uint64_t> words;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {0, {}, {}},                                    // nothing at all
      {10, {~0ull}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},  // set padding bits are never reported
      {130, {0, 0, 0}, {}},                           // fully deleted
      {128, {1ull << 3, 1ull << 6}, {3, 70}},         // zero words and sparse bits
      {65, {1ull << 63, 1}, {63, 64}},
  };
  for (const auto& c : cases) {
    const DeleteBitSet set = open_ok(c.num_bits, c.words);
    EXPECT_EQ(alive_docs(set), c.expected) << "N=" << c.num_bits;
    // is_alive reads single bytes while the iterator reads whole words, so asking about each doc
    // shows that both agree on the bit order.
    for (uint32_t d = 0; d < c.num_bits; ++d) {
      const bool listed = std::find(c.expected.begin(), c.expected.end(), d) != c.expected.end();
      EXPECT_EQ(set.is_alive(d), listed) << d;
    }
  }
}

TEST(DeleteBitSet, SequenceOperations) {
  const DeleteBitSet set = open_ok(128, {1ull << 3, 1ull << 6});  // docs 3 and 70

  auto it = set.iter_alive();
  // No word has been taken yet, so the upper bound is unknown.
  EXPECT_EQ(it.size_hint().second, std::nullopt);
  EXPECT_EQ(it.next(), 3u);
  EXPECT_EQ(it.next(), 70u);
  EXPECT_EQ(it.next(), std::nullopt);
  // Both words are used up and no bit is left, so the upper bound drops to 0.
  EXPECT_EQ(it.size_hint(), (std::pair<size_t, std::optional<size_t>>{0, 0}));

  auto skip_one = set.iter_alive();
  EXPECT_EQ(skip_one.skip(1), 0u);
  EXPECT_EQ(skip_one.next(), 70u);

  // Each call starts a fresh iterator, so none of these moves another; nth counts from zero, and
  // nth(1) is the second live doc.
  EXPECT_EQ(set.iter_alive().nth(5), std::nullopt);
  EXPECT_EQ(set.iter_alive().nth(1), 70u);
  // Two of the five skips succeed, which leaves 3.
  EXPECT_EQ(set.iter_alive().skip(5), 3u);

  const DeleteBitSet empty = open_ok(0, {});
  EXPECT_EQ(empty.iter_alive().size_hint(), (std::pair<size_t, std::optional<size_t>>{0, 0}));
}

TEST(DeleteBitSetDeathTest, IsAliveBeyondTheDataStops) {
  const DeleteBitSet set = open_ok(10, {~0ull});
  // Ids 10 to 63 fall in the padding of the one word and would not stop; 64 is the first whose
  // byte, 64 / 8 = 8, lies past the data.
  EXPECT_DEATH((void)set.is_alive(64), "index out of bounds: the len is 8 but the index is 8");
}

TEST(AliveBitsBuilder, DeleteFileBodies) {
  // 64 docs: header and one word.
  EXPECT_EQ(serialized(AliveBitsBuilder::all_alive(64)).size(), 12u);
  // 65 docs: two words, the padding of the second clear.
  const auto b65 = serialized(AliveBitsBuilder::all_alive(65));
  ASSERT_EQ(b65.size(), 20u);
  EXPECT_EQ(load_u32_le(b65.data()), 65u);
  EXPECT_EQ(load_u64_le(b65.data() + 4), ~0ull);
  EXPECT_EQ(load_u64_le(b65.data() + 12), 1ull);
  // No documents: the header alone.
  EXPECT_EQ(serialized(AliveBitsBuilder::all_alive(0)).size(), 4u);

  // Deleting, writing and reopening gives the same bits.
  auto builder = AliveBitsBuilder::all_alive(130);
  // First doc, first doc of the second word and last doc of the partial third word; 130 - 3 = 127
  // stay alive.
  for (uint32_t d : {0u, 64u, 129u}) builder.delete_doc(d);
  EXPECT_EQ(builder.num_alive_docs(), 127u);
  auto reopened = DeleteBitSet::open(OwnedBytes::from_vector(serialized(builder)));
  ASSERT_TRUE(reopened.ok());
  EXPECT_EQ(reopened->num_bits(), 130u);
  EXPECT_EQ(reopened->num_alive_docs(), 127u);
  EXPECT_FALSE(reopened->is_alive(129));
  EXPECT_TRUE(reopened->is_alive(128));

  // Starting from a previous set keeps its deletions.
  auto again = AliveBitsBuilder::from(*reopened);
  again.delete_doc(1);
  const DeleteBitSet frozen = again.freeze();
  // 127 less doc 1; doc 0 was already deleted in the set copied.
  EXPECT_EQ(frozen.num_alive_docs(), 126u);
  EXPECT_FALSE(frozen.is_alive(0));
  EXPECT_FALSE(frozen.is_alive(1));
}

TEST(IntersectAliveBitsets, CombinesOptionalSets) {
  // a holds docs 1, 2, 3, 64 and 65, b holds 0, 1, 2 and 65, so 1, 2 and 65 are common.
  const DeleteBitSet a = open_ok(70, {0b1110, 0b11});
  const DeleteBitSet b = open_ok(70, {0b0111, 0b10});

  EXPECT_FALSE(intersect_alive_bitsets(std::nullopt, std::nullopt).has_value());
  auto only_a = intersect_alive_bitsets(a, std::nullopt);
  ASSERT_TRUE(only_a.has_value());
  EXPECT_EQ(alive_docs(*only_a), (std::vector<uint32_t>{1, 2, 3, 64, 65}));
  auto only_b = intersect_alive_bitsets(std::nullopt, b);
  ASSERT_TRUE(only_b.has_value());
  EXPECT_EQ(alive_docs(*only_b), alive_docs(b));

  auto both = intersect_alive_bitsets(a, b);
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->num_bits(), 70u);
  EXPECT_EQ(alive_docs(*both), (std::vector<uint32_t>{1, 2, 65}));
  EXPECT_EQ(both->num_alive_docs(), 3u);
}

}  // namespace
}  // namespace sorvane

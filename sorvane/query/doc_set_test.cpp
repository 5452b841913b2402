/*
 * Tests the doc cursors: the base class's default seek, fill_buffer and counts, the bitset cursor,
 * and the empty and constant scorers, along with float formatting and boosted explanations. The
 * defaults run over a list-backed cursor that overrides only the pure virtual methods. Small
 * helpers build bitsets and alive bits, or drain a cursor doc by doc or in batches of 64. Draining
 * uses a cursor up, since it only moves forward, so a check that needs the docs again builds a new
 * one.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "sorvane-common/delete_bitset.h"
#include "sorvane/query/bitset.h"
#include "sorvane/query/bitset_doc_set.h"
#include "sorvane/query/boost_explanation.h"
#include "sorvane/query/const_scorer.h"
#include "sorvane/query/empty_scorer.h"
#include "sorvane/query/float_text.h"

namespace sorvane {
namespace {

// A doc set over a sorted list that provides only advance, doc and
// size_hint, so the defaults of DocSet are what the tests exercise.
class ListDocSet final : public DocSet {
 public:
  explicit ListDocSet(std::vector<DocId> docs) : docs_(std::move(docs)) {}
  DocId advance() override {
    // The position stops at the list size, so calls after the end keep giving TERMINATED.
    if (pos_ < docs_.size()) ++pos_;
    return doc();
  }
  DocId doc() const override { return pos_ < docs_.size() ? docs_[pos_] : TERMINATED; }
  uint32_t size_hint() const override { return static_cast<uint32_t>(docs_.size()); }

 private:
  std::vector<DocId> docs_;
  size_t pos_ = 0;
};

// Half-open: range(0, 3) is 0, 1, 2, and equal bounds give an empty list. `from` must not exceed
// `to`, because the unsigned difference would wrap to a huge size.
std::vector<DocId> range(DocId from, DocId to) {
  std::vector<DocId> v(to - from);
  std::iota(v.begin(), v.end(), from);
  return v;
}

// The sizes of successive fill_buffer calls until one is shorter than 64,
// and all doc ids written.
struct Fills {
  std::vector<size_t> sizes;
  std::vector<DocId> docs;
};
// A full batch does not show that the set has ended, so a doc count that is a multiple of 64 takes
// one more call: 128 docs give sizes 64, 64, 0.
Fills fill_all(DocSet& set) {
  Fills out;
  std::array<DocId, kDocSetBufferLen> buffer{};
  while (true) {
    const size_t n = set.fill_buffer(buffer);
    out.sizes.push_back(n);
    // Only the first n entries belong to this batch; the rest are left over from earlier calls.
    out.docs.insert(out.docs.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(n));
    if (n < kDocSetBufferLen) return out;
  }
}

// Starts from doc() because a new cursor already stands on its first doc; advancing first would
// lose it.
std::vector<DocId> walk(DocSet& set) {
  std::vector<DocId> out;
  for (DocId d = set.doc(); d != TERMINATED; d = set.advance()) out.push_back(d);
  EXPECT_EQ(set.advance(), TERMINATED);  // stays exhausted
  return out;
}

DeleteBitSet alive_except(uint32_t max_doc, std::vector<DocId> deleted) {
  AliveBitsBuilder b = AliveBitsBuilder::all_alive(max_doc);
  for (DocId d : deleted) b.delete_doc(d);
  return b.freeze();
}

BitSet bitset_of(uint32_t max_value, std::vector<DocId> members) {
  BitSet b = BitSet::with_max_value(max_value);
  for (DocId d : members) b.insert(d);
  return b;
}

TEST(DocSetDefaults, FillBufferBatchesOf64AndLeavesTheFirstUnwrittenDocCurrent) {
  struct Case {
    DocId num_docs;
    std::vector<size_t> sizes;
  };
  for (const Case& c : std::vector<Case>{
           {0, {0}},
           {1, {1}},
           {64, {64, 0}},
           {100, {64, 36}},
           {128, {64, 64, 0}},
           {130, {64, 64, 2}},
       }) {
    ListDocSet set(range(0, c.num_docs));
    const Fills fills = fill_all(set);
    EXPECT_EQ(fills.sizes, c.sizes) << c.num_docs;
    EXPECT_EQ(fills.docs, range(0, c.num_docs)) << c.num_docs;
    EXPECT_EQ(set.doc(), TERMINATED);
  }
  // The first batch takes docs 0 to 63 of 70, so six remain, starting with 64.
  ListDocSet set(range(0, 70));
  std::array<DocId, kDocSetBufferLen> buffer{};
  EXPECT_EQ(set.fill_buffer(buffer), 64u);
  EXPECT_EQ(set.doc(), 64u);  // not written yet: the next batch starts here
}

TEST(DocSetDefaults, SeekAdvancesToTheFirstDocAtOrAfterTarget) {
  ListDocSet set({2, 5, 9, 40});
  EXPECT_EQ(set.seek(0), 2u);  // at or before the current doc: stays
  EXPECT_EQ(set.seek(5), 5u);
  EXPECT_EQ(set.seek(6), 9u);
  EXPECT_EQ(set.seek(41), TERMINATED);
  EXPECT_EQ(set.advance(), TERMINATED);
}

TEST(DocSetDefaults, CountsConsumeFromTheCurrentDoc) {
  ListDocSet all({1, 3, 4, 7, 9});
  // Moves off doc 1, so the count covers 3, 4, 7 and 9 and gives 4 rather than 5.
  all.advance();
  EXPECT_EQ(all.count_all(), 4u);
  EXPECT_EQ(all.doc(), TERMINATED);
  EXPECT_EQ(all.count_all(), 0u);

  ListDocSet alive({1, 3, 4, 7, 9});
  // With 3 and 9 deleted, docs 1, 4 and 7 are left to count.
  EXPECT_EQ(alive.count_alive(alive_except(10, {3, 9})), 3u);
  EXPECT_EQ(alive.doc(), TERMINATED);

  // A doc beyond the alive bits ends the count instead of reading past them.
  ListDocSet damaged({1, 3, 20, 21});
  // Eight alive bits cover docs 0 to 7: 1 and 3 are counted, and the walk ends at 20.
  EXPECT_EQ(damaged.count_alive(alive_except(8, {})), 2u);
}

TEST(EmptyScorer, IsExhaustedWithZeroCountsAndScore) {
  EmptyScorer s;
  std::array<DocId, kDocSetBufferLen> buffer{};
  EXPECT_EQ(s.doc(), TERMINATED);
  EXPECT_EQ(s.advance(), TERMINATED);
  EXPECT_EQ(s.seek(3), TERMINATED);
  EXPECT_EQ(s.fill_buffer(buffer), 0u);
  EXPECT_EQ(s.size_hint(), 0u);
  EXPECT_EQ(s.count_all(), 0u);
  // All four docs are alive here, so the zero comes from the scorer and not from deletions.
  EXPECT_EQ(s.count_alive(alive_except(4, {})), 0u);
  EXPECT_EQ(s.score(), 0.0f);
}

TEST(BitSetDocSet, WalksSeeksAndHintsTheMembers) {
  BitSetDocSet walked = bitset_docset_new(bitset_of(256, {3, 64, 200}));
  EXPECT_EQ(walked.size_hint(), 3u);
  EXPECT_EQ(walk(walked), (std::vector<DocId>{3, 64, 200}));

  struct Seek {
    DocId target;
    DocId expected;
  };
  // Each row seeks a fresh doc set (standing on 3) once.
  for (const Seek& c : std::vector<Seek>{
           {0, 3},             // before the current doc: stays
           {3, 3},             // on the current doc
           {4, 64},            // rest of the first word is empty
           {64, 64},           // exactly a member, first bit of a word
           {65, 200},          // across an empty word
           {200, 200},         // the last member
           {201, TERMINATED},  // beyond the last member
           {256, TERMINATED},  // at max_value
           {TERMINATED - 1, TERMINATED},
       }) {
    BitSetDocSet set = bitset_docset_new(bitset_of(256, {3, 64, 200}));
    EXPECT_EQ(set.seek(c.target), c.expected) << c.target;
    EXPECT_EQ(set.doc(), c.expected) << c.target;
  }

  // Seeks within the current word, then walking on from the landing doc.
  BitSetDocSet set = bitset_docset_new(bitset_of(256, {3, 10, 12, 70, 71}));
  // Docs 3, 10 and 12 share the first 64-bit word, so the seek must skip 10 inside it. The advance
  // after it crosses into the second word, where 70 is bit 6.
  EXPECT_EQ(set.seek(11), 12u);
  EXPECT_EQ(set.advance(), 70u);
  EXPECT_EQ(set.seek(71), 71u);
  EXPECT_EQ(set.advance(), TERMINATED);
  // A low target must not bring an exhausted cursor back to an earlier member.
  EXPECT_EQ(set.seek(5), TERMINATED);
}

TEST(BitSetDocSet, EmptySetsAreExhaustedAtOnce) {
  // The sizes are zero, below one 64-bit word, exactly one word, and several words with the last
  // one partly used.
  for (uint32_t max_value : {0u, 1u, 64u, 300u}) {
    BitSetDocSet set = bitset_docset_new(BitSet::with_max_value(max_value));
    std::array<DocId, kDocSetBufferLen> buffer{};
    EXPECT_EQ(set.doc(), TERMINATED) << max_value;
    EXPECT_EQ(set.fill_buffer(buffer), 0u) << max_value;
    EXPECT_EQ(set.advance(), TERMINATED) << max_value;
    EXPECT_EQ(set.size_hint(), 0u) << max_value;
  }
}

TEST(BitSetDocSet, FillsAndCountsEveryMember) {
  std::vector<DocId> members;
  for (DocId d = 0; d < 1000; d += 7) members.push_back(d);  // 143 members over 16 words
  BitSetDocSet filled = bitset_docset_new(bitset_of(1000, members));
  const Fills fills = fill_all(filled);
  // 64 + 64 + 15 = 143; the short third batch ends the loop without an extra empty call.
  EXPECT_EQ(fills.sizes, (std::vector<size_t>{64, 64, 15}));
  EXPECT_EQ(fills.docs, members);

  BitSetDocSet counted = bitset_docset_new(bitset_of(1000, members));
  // 504 is 72 * 7, so the members with index 72 to 142 remain.
  counted.seek(500);  // 504 is the first member from here: 71 members remain
  EXPECT_EQ(counted.count_all(), 71u);
  BitSetDocSet alive = bitset_docset_new(bitset_of(1000, members));
  // Doc 8 is not a member, so deleting it changes nothing; 0, 7 and 994 are, which gives 143 - 3 =
  // 140.
  EXPECT_EQ(alive.count_alive(alive_except(1000, {0, 7, 8, 994})), 140u);
}

TEST(ConstScorer, GivesTheFixedScoreOverTheInnerDocs) {
  ConstScorer s(std::make_unique<BitSetDocSet>(bitset_of(256, {3, 64, 200})), 1.0f);
  EXPECT_EQ(s.size_hint(), 3u);
  EXPECT_EQ(s.doc(), 3u);
  EXPECT_EQ(s.score(), 1.0f);
  // The seek reaches the last member, so count_all below finds one doc, the current one.
  EXPECT_EQ(s.seek(65), 200u);
  EXPECT_EQ(s.score(), 1.0f);
  EXPECT_EQ(s.count_all(), 1u);
  EXPECT_EQ(s.doc(), TERMINATED);
}

TEST(FloatText, ShortestPlainDigits) {
  struct Case {
    float value;
    const char* text;
  };
  // The rows compare text, so NaN, which never equals itself, fits the same table as the other
  // values.
  for (const Case& c : std::vector<Case>{
           {2.0f, "2"},
           {1.5f, "1.5"},
           {-3.25f, "-3.25"},
           {0.0f, "0"},
           {-0.0f, "-0"},
           {0.1f, "0.1"},
           {0.0001f, "0.0001"},
           {1e-7f, "0.0000001"},
           {1234.5f, "1234.5"},
           {1e20f, "100000000000000000000"},
           {3.4028235e38f, "340282350000000000000000000000000000000"},
           {std::numeric_limits<float>::infinity(), "inf"},
           {-std::numeric_limits<float>::infinity(), "-inf"},
           {std::numeric_limits<float>::quiet_NaN(), "NaN"},
       }) {
    EXPECT_EQ(display_f32(c.value), c.text) << c.text;
  }
}

TEST(BoostExplanation, MultipliesTheInnerValueAndKeepsItAsDetail) {
  Explanation inner("inner", 1.5f);
  inner.add_const("part", 0.5f);
  const Explanation e = boost_explanation(2.0f, inner);
  EXPECT_EQ(e.description(), "Boost x2 of ...");
  // 1.5 * 2 is exact in binary, so plain equality is enough.
  EXPECT_EQ(e.value(), 3.0f);
  // The "part" entry stays nested under "inner", so the boosted node has one detail, not two.
  ASSERT_EQ(e.details().size(), 1u);
  EXPECT_EQ(e.details()[0].description(), "inner");
  EXPECT_EQ(e.details()[0].value(), 1.5f);
  EXPECT_EQ(boost_explanation(0.5f, Explanation("x", 4.0f)).description(), "Boost x0.5 of ...");
}

}  // namespace
}  // namespace sorvane

/*
 * Runs RangeWeight over small committed segments of tagged docs and compares the matching docs,
 * scores and explanations with fixed lists. The cases vary the bounds, the term limit and ranges
 * that hold no term.
 */
#include "sorvane/query/range_weight.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sorvane-common/as_bytes.h"
#include "sorvane/query/segment_query_test_support.h"

namespace sorvane {
namespace {

using testing_support::Hit;
using testing_support::kTag;
using testing_support::scorer_docs;
using testing_support::scorer_hits;
using testing_support::tag_doc;

FstBound in(const char* key) { return FstBound::included(as_bytes(key)); }
FstBound ex(const char* key) { return FstBound::excluded(as_bytes(key)); }

class RangeWeightTest : public testing_support::SegmentQueryTest {};

// Doc i holds term t<i+1>; doc 5 holds two of them.
TEST_F(RangeWeightTest, TermsBetweenTheBoundsInTermOrder) {
  const SegmentReader& reader = commit_segment({tag_doc({"t1"}), tag_doc({"t2"}), tag_doc({"t3"}), tag_doc({"t4"}),
                                                tag_doc({"t5"}), tag_doc({"t2", "t5"}), tag_doc({"u"})});
  // Since "t" sorts before "t1", the range from "t" up to but excluding "u" covers every t term.
  // The limit counts terms, not docs: two terms, t1 and t2, yield three docs. With both t2 and t4
  // excluded only t3 is left, so doc 5, holding t2 and t5, drops out.
  struct Case {
    FstBound lower;
    FstBound upper;
    std::optional<uint64_t> limit;
    std::vector<DocId> docs;
  } cases[] = {
      {in("t"), ex("u"), 2, {0, 1, 5}},  // the first two terms only
      {in("t2"), in("t4"), std::nullopt, {1, 2, 3, 5}},
      {ex("t2"), ex("t4"), std::nullopt, {2}},
      {FstBound::unbounded(), FstBound::unbounded(), std::nullopt, {0, 1, 2, 3, 4, 5, 6}},
      {in("t6"), ex("u"), std::nullopt, {}},
      {in("t"), ex("u"), 0, {}},
  };
  for (const Case& c : cases) {
    RangeWeight weight(kTag, c.lower, c.upper, c.limit);
    EXPECT_EQ(scorer_docs(weight, reader), c.docs);
  }
}

TEST_F(RangeWeightTest, ConstantScoreExplanationAndEmptyRange) {
  const SegmentReader& reader = commit_segment({tag_doc({"a"}), tag_doc({"b"})});
  RangeWeight weight(kTag, in("b"), FstBound::unbounded(), std::nullopt);
  EXPECT_EQ(scorer_hits(weight, reader, 3.0f), (std::vector<Hit>{{1, 3.0f}}));
  auto explanation = weight.explain(reader, 1);
  ASSERT_TRUE(explanation.ok());
  EXPECT_EQ(explanation->description(), "RangeQuery");
  EXPECT_EQ(explanation->value(), 1.0f);
  // Doc 0 lies before the first match, doc 1, so explain refuses it without seeking.
  EXPECT_EQ(weight.explain(reader, 0).error().display(),
            "An invalid argument was passed: 'Document #(0) does not match'");

  // No term reaches "c", which is a valid empty result and not an error: the scorer starts at
  // TERMINATED.
  RangeWeight none(kTag, in("c"), FstBound::unbounded(), std::nullopt);
  auto scorer = none.scorer(reader, 1.0f);
  ASSERT_TRUE(scorer.ok());
  EXPECT_EQ((*scorer)->doc(), TERMINATED);
  EXPECT_EQ(none.count(reader).value(), 0u);
}

}  // namespace
}  // namespace sorvane

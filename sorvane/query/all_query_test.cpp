/*
 * Checks the all-documents query against small segments written for each test: batch sizes, counts
 * with deletions, explanations, scorer movement, pruning and the empty case. The fixture builds
 * segments and weights, and one helper records an unscored visit so that batch boundaries and ids
 * can be compared separately.
 */
#include "sorvane/query/all_query.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "sorvane/testing/reader_test_support.h"

namespace sorvane {
namespace {

using testing_support::TestDoc;

class AllQueryTest : public testing_support::ReaderIndexTest {
 protected:
  // Every document is identical, since only their number and the deleted ids matter to this query.
  std::shared_ptr<const SegmentReader> reader(size_t num_docs, std::vector<uint32_t> deleted = {}) {
    auto r = SegmentReader::open(write_segment(std::vector<TestDoc>(num_docs, TestDoc{{"a"}, std::nullopt, {}}),
                                               testing_support::SegmentOptions{.deleted = std::move(deleted)}));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    return *r;
  }
  std::unique_ptr<Weight> weight() {
    auto w = AllQuery().build_weight(EnableScoring::disabled(index().schema()));
    EXPECT_TRUE(w.ok());
    return std::move(*w);
  }
};

// Returns the size of each batch in order of delivery, empty ones included, and appends the ids to
// `all`.
std::vector<size_t> unscored_batches(const Weight& weight, const SegmentReader& reader, std::vector<DocId>* all) {
  std::vector<size_t> sizes;
  EXPECT_TRUE(weight
                  .visit_docs_unscored(reader,
                                       [&](std::span<const DocId> batch) {
                                         sizes.push_back(batch.size());
                                         all->insert(all->end(), batch.begin(), batch.end());
                                       })
                  .ok());
  return sizes;
}

TEST_F(AllQueryTest, UnscoredVisitsGiveEveryDocIn64DocBatches) {
  struct Case {
    size_t num_docs;
    std::vector<size_t> batches;
  };
  // Each list ends with the first batch shorter than 64. A multiple of 64 therefore expects a
  // closing empty batch, since the last full one does not show that the documents have run out; 65
  // covers a remainder of a single document.
  for (const Case& c : std::vector<Case>{{128, {64, 64, 0}}, {100, {64, 36}}, {64, {64, 0}}, {65, {64, 1}}}) {
    std::vector<DocId> docs;
    EXPECT_EQ(unscored_batches(*weight(), *reader(c.num_docs), &docs), c.batches) << c.num_docs;
    ASSERT_EQ(docs.size(), c.num_docs);
    for (DocId d = 0; d < docs.size(); ++d) EXPECT_EQ(docs[d], d);
  }
}

TEST_F(AllQueryTest, CountSkipsDeletedDocsWhileVisitsDeliverThemAll) {
  // The deleted ids take in the first and the last document, so an error at either end of the
  // range would change the count of 100 - 3 = 97.
  auto segment = reader(100, {0, 5, 99});
  auto w = weight();
  EXPECT_EQ(*w->count(*segment), 97u);
  EXPECT_EQ(*w->count(*reader(128)), 128u);

  std::vector<DocId> docs;
  // 64 + 36 = 100: the unscored visit still delivers the three deleted documents.
  EXPECT_EQ(unscored_batches(*w, *segment, &docs), (std::vector<size_t>{64, 36}));
  std::vector<std::pair<DocId, float>> scored;
  ASSERT_TRUE(w->visit_docs_scored(*segment, [&](DocId d, float s) { scored.emplace_back(d, s); }).ok());
  ASSERT_EQ(scored.size(), 100u);
  // Docs 5 and 99 are both deleted, yet the scored visit must hand them out at their own index
  // with score 1.0.
  EXPECT_EQ(scored[5], std::make_pair(DocId{5}, 1.0f));
  EXPECT_EQ(scored[99], std::make_pair(DocId{99}, 1.0f));
}

TEST_F(AllQueryTest, ExplainsDocsBelowMaxDocOnly) {
  auto segment = reader(10);
  auto e = weight()->explain(*segment, 9);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->description(), "AllQuery");
  EXPECT_EQ(e->value(), 1.0f);
  EXPECT_TRUE(e->details().empty());
  // Doc 10 equals max_doc, the first id outside the segment, and so must give an error and not an
  // explanation.
  auto bad = weight()->explain(*segment, 10);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), EngineError::Kind::InvalidArgument);
  EXPECT_EQ(*bad.error().text(), "Document #(10) does not match");
}

TEST_F(AllQueryTest, ScorerGivesTheBoostAndPruningStopsAtOne) {
  auto segment = reader(100);
  auto s = weight()->scorer(*segment, 2.5f);
  ASSERT_TRUE(s.ok());
  Scorer& scorer = **s;
  EXPECT_EQ(scorer.score(), 2.5f);
  EXPECT_EQ(scorer.size_hint(), 100u);
  EXPECT_EQ(scorer.seek(0), 0u);  // never moves back
  EXPECT_EQ(scorer.seek(40), 40u);
  EXPECT_EQ(scorer.advance(), 41u);
  // Counts 41 .. 99 with the current document included, then leaves the scorer exhausted, which is
  // why the second count is 0.
  EXPECT_EQ(scorer.count_all(), 59u);
  EXPECT_EQ(scorer.doc(), TERMINATED);
  EXPECT_EQ(scorer.count_all(), 0u);

  auto seek_past = weight()->scorer(*segment, 1.0f);
  // Target 100 is the first id past the end; a later advance must stay on TERMINATED and not wrap
  // round.
  EXPECT_EQ((*seek_past)->seek(100), TERMINATED);
  EXPECT_EQ((*seek_past)->advance(), TERMINATED);

  // The callback raises the threshold to 1.0 on the third offer.
  std::vector<DocId> offered;
  ASSERT_TRUE(weight()
                  ->top_k_with_pruning(0.0f, *segment,
                                       [&](DocId d, float s) {
                                         EXPECT_EQ(s, 1.0f);
                                         offered.push_back(d);
                                         // Answering 0.5 keeps the walk going, as it is below the
                                         // constant score of 1.0.
                                         return offered.size() == 3 ? 1.0f : 0.5f;
                                       })
                  .ok());
  EXPECT_EQ(offered, (std::vector<DocId>{0, 1, 2}));
}

TEST_F(AllQueryTest, EmptySegmentIsExhaustedAtOnce) {
  // Built directly, so the zero-document case needs no segment.
  AllScorer scorer(0, 1.0f);
  std::array<DocId, kDocSetBufferLen> buffer;
  EXPECT_EQ(scorer.doc(), TERMINATED);
  EXPECT_EQ(scorer.fill_buffer(buffer), 0u);
  EXPECT_EQ(scorer.count_all(), 0u);
  EXPECT_EQ(AllQuery().debug_text(), "AllQuery");
}

}  // namespace
}  // namespace sorvane

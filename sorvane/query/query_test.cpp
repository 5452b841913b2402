/*
 * Exercises the behaviour that weights and queries inherit, plus the boost and constant-score
 * wrappers, with a fake query whose matches are a fixed list. The list is copied from ListQuery to
 * ListWeight to FixedListScorer, so each object stands on its own. ListWeight supplies just scorer
 * and explain, which leaves visits, counts and pruning to the Weight defaults. Real segments from
 * the fixture contribute the document limit and the deleted docs, while the listed ids alone
 * decide what matches.
 */
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <utility>
#include <vector>

#include "sorvane/query/boost_query.h"
#include "sorvane/query/const_score_query.h"
#include "sorvane/query/query.h"
#include "sorvane/reader/index_reader.h"
#include "sorvane/testing/reader_test_support.h"

namespace sorvane {
namespace {

using testing_support::TestDoc;

// Lists must be in increasing doc order, because the scorer walks them as given. As input the
// score is unboosted; in the output of scored_visit it is the final score.
struct ListMatch {
  DocId doc;
  float score;
};

// A scorer over a fixed list of matches; only advance, doc, size_hint and
// score of its own, so the DocSet defaults serve the rest.
class FixedListScorer final : public Scorer {
 public:
  // A new scorer already stands on its first match, so doc() and score() can be read before any
  // advance. With an empty list it starts at TERMINATED.
  FixedListScorer(std::vector<ListMatch> matches, float boost) : matches_(std::move(matches)), boost_(boost) {}
  DocId advance() override {
    // The guard stops pos_ at the list size, so advancing an exhausted scorer keeps returning
    // TERMINATED.
    if (pos_ < matches_.size()) ++pos_;
    return doc();
  }
  DocId doc() const override { return pos_ < matches_.size() ? matches_[pos_].doc : TERMINATED; }
  // The full length of the list, not what remains after advancing.
  uint32_t size_hint() const override { return static_cast<uint32_t>(matches_.size()); }
  // Call this only while doc() is not TERMINATED: the index is not checked, and at the end pos_
  // equals the list size.
  float score() override { return matches_[pos_].score * boost_; }

 private:
  std::vector<ListMatch> matches_;
  float boost_;
  size_t pos_ = 0;
};

// Matches the listed docs of every segment that has them; explains a match
// as "list" with its unboosted score.
class ListWeight final : public Weight {
 public:
  explicit ListWeight(std::vector<ListMatch> matches) : matches_(std::move(matches)) {}
  EngineResult<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, float boost) const override {
    std::vector<ListMatch> in_segment;
    for (const ListMatch& m : matches_) {
      // Ids at or past max_doc do not exist in this segment. This lets one list serve segments of
      // different sizes: docs 0 to 3 give three matches in a segment of 3. Deleted docs stay in.
      if (m.doc < reader.max_doc()) in_segment.push_back(m);
    }
    return std::unique_ptr<Scorer>(std::make_unique<FixedListScorer>(std::move(in_segment), boost));
  }
  EngineResult<Explanation> explain(const SegmentReader&, DocId doc) const override {
    for (const ListMatch& m : matches_) {
      // The segment is not consulted, so a deleted doc is explained like an alive one.
      if (m.doc == doc) return Explanation("list", m.score);
    }
    return err(does_not_match(doc));
  }

 private:
  std::vector<ListMatch> matches_;
};

class ListQuery final : public Query {
 public:
  explicit ListQuery(std::vector<ListMatch> matches) : matches_(std::move(matches)) {}
  std::unique_ptr<Query> clone_query() const override { return std::make_unique<ListQuery>(matches_); }
  std::string debug_text() const override { return "List"; }
  // Ignores whether scoring is on, so any difference between the two modes in these tests comes
  // from the wrapper around this query.
  EngineResult<std::unique_ptr<Weight>> build_weight(const EnableScoring&) const override {
    return std::unique_ptr<Weight>(std::make_unique<ListWeight>(matches_));
  }
  void visit_terms(const TermVisitor&) const override {}

 private:
  std::vector<ListMatch> matches_;
};

// Half-open range with one score for all: matches(2, 8, s) lists the six docs 2 to 7. An empty
// range gives an empty list.
std::vector<ListMatch> matches(DocId from, DocId to, float score) {
  std::vector<ListMatch> out;
  for (DocId d = from; d < to; ++d) out.push_back({d, score});
  return out;
}

// The docs are identical because ListWeight matches by id and never looks at content.
std::vector<TestDoc> docs(size_t n) { return std::vector<TestDoc>(n, TestDoc{{"a"}, std::nullopt, {}}); }

class QueryTest : public testing_support::ReaderIndexTest {
 protected:
  // Opens a freshly written segment directly, without a searcher. The deleted ids are local to
  // that segment.
  std::shared_ptr<const SegmentReader> reader(size_t num_docs, std::vector<uint32_t> deleted = {}) {
    auto r = SegmentReader::open(
        write_segment(docs(num_docs), testing_support::SegmentOptions{.deleted = std::move(deleted)}));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    return *r;
  }
  // Opens a new reader on each call, so segments added since the previous call are seen.
  std::shared_ptr<const Searcher> searcher() {
    auto r = IndexReader::open(index());
    EXPECT_TRUE(r.ok());
    return r->searcher();
  }
  std::unique_ptr<Weight> scored_weight(const Query& query) {
    auto w = query.build_weight(EnableScoring::enabled(*searcher()));
    EXPECT_TRUE(w.ok());
    return std::move(*w);
  }
};

// Keeps the pairs in the order they are visited, so tests can check them by index.
std::vector<ListMatch> scored_visit(const Weight& weight, const SegmentReader& reader) {
  std::vector<ListMatch> out;
  EXPECT_TRUE(weight.visit_docs_scored(reader, [&](DocId d, float s) { out.push_back({d, s}); }).ok());
  return out;
}

TEST(QueryDebugText, WrappersAndFields) {
  struct Case {
    std::unique_ptr<Query> query;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({std::make_unique<BoostQuery>(std::make_unique<ListQuery>(std::vector<ListMatch>{}), 2.0f),
                   "Boost(query=List, boost=2)"});
  cases.push_back({std::make_unique<ConstScoreQuery>(std::make_unique<ListQuery>(std::vector<ListMatch>{}), 0.5f),
                   "Const(score=0.5, query=List)"});
  cases.push_back({std::make_unique<ConstScoreQuery>(
                       std::make_unique<BoostQuery>(std::make_unique<ListQuery>(std::vector<ListMatch>{}), 1.5f), 3.0f),
                   "Const(score=3, query=Boost(query=List, boost=1.5))"});
  for (const Case& c : cases) {
    EXPECT_EQ(c.query->debug_text(), c.text);
    EXPECT_EQ(c.query->clone_query()->debug_text(), c.text);  // deep copy
  }
  EXPECT_EQ(field_debug_text(3), "Field(3)");
}

// A batch shorter than 64 marks the end. 100 matches give 64 and 36, while 128 fill two batches
// exactly and need an empty third one. No matches still give one empty batch.
TEST_F(QueryTest, UnscoredVisitsComeIn64DocBatchesEndingShort) {
  struct Case {
    DocId num_matches;
    std::vector<size_t> batches;
  };
  // 200 docs exceed the largest case of 130, so max_doc cuts no list.
  auto segment = reader(200);
  for (const Case& c : std::vector<Case>{{0, {0}}, {100, {64, 36}}, {128, {64, 64, 0}}, {130, {64, 64, 2}}}) {
    ListWeight weight(matches(0, c.num_matches, 1.0f));
    std::vector<size_t> batches;
    std::vector<DocId> all;
    ASSERT_TRUE(weight
                    .visit_docs_unscored(*segment,
                                         [&](std::span<const DocId> batch) {
                                           batches.push_back(batch.size());
                                           all.insert(all.end(), batch.begin(), batch.end());
                                         })
                    .ok());
    EXPECT_EQ(batches, c.batches) << c.num_matches;
    std::vector<DocId> expected(c.num_matches);
    // Comparing with 0, 1, 2 and so on shows that no doc is lost, repeated or reordered where
    // batches meet.
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(all, expected);
  }
}

TEST_F(QueryTest, DefaultCountSkipsDeletedDocsOnlyWhenTheSegmentHasThem) {
  // Docs 2 to 7 match. Of the deleted docs 0, 3, 4 and 9 only 3 and 4 are among them, so the
  // second count is 6 - 2 = 4.
  ListWeight weight(matches(2, 8, 1.0f));
  EXPECT_EQ(*weight.count(*reader(10)), 6u);
  EXPECT_EQ(*weight.count(*reader(10, {0, 3, 4, 9})), 4u);
}

TEST_F(QueryTest, DefaultPruningOffersOnlyScoresAboveTheThreshold) {
  // From a start of 1.0, doc 1 lifts the threshold to 3.0 and doc 3 lifts it to 5.0.
  ListWeight weight({{0, 1.0f}, {1, 3.0f}, {2, 2.0f}, {3, 5.0f}, {4, 5.0f}});
  std::vector<DocId> offered;
  // The callback raises the threshold to each offered score.
  ASSERT_TRUE(weight
                  .top_k_with_pruning(1.0f, *reader(5),
                                      [&](DocId d, float s) {
                                        offered.push_back(d);
                                        return s;
                                      })
                  .ok());
  EXPECT_EQ(offered, (std::vector<DocId>{1, 3}));  // 1.0 equals the start, 2 < 3, the second 5 equals 5
}

TEST_F(QueryTest, BoostDoublesScoresAndExplainsTheUnboostedValue) {
  auto segment = reader(5);
  // These scores and their doubles, 3.0 and 0.5, are exact in binary floating point, so plain
  // equality works below.
  BoostQuery query(std::make_unique<ListQuery>(std::vector<ListMatch>{{1, 1.5f}, {3, 0.25f}}), 2.0f);
  auto weight = scored_weight(query);
  EXPECT_EQ(scored_visit(*weight, *segment).size(), 2u);
  EXPECT_EQ(scored_visit(*weight, *segment)[0].score, 3.0f);
  EXPECT_EQ(scored_visit(*weight, *segment)[1].score, 0.5f);
  // The caller's 2.0 times the query's 2.0 times the listed 1.5 gives 6.0.
  auto scorer = weight->scorer(*segment, 2.0f);  // boosts multiply
  EXPECT_EQ((*scorer)->score(), 6.0f);

  auto e = weight->explain(*segment, 1);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->description(), "Boost x2 of ...");
  // The top value is boosted, 1.5 * 2 = 3.0, and its single detail keeps the inner 1.5.
  EXPECT_EQ(e->value(), 3.0f);
  ASSERT_EQ(e->details().size(), 1u);
  EXPECT_EQ(e->details()[0].value(), 1.5f);
  auto missing = weight->explain(*segment, 2);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), does_not_match(2).display());
  EXPECT_EQ(*weight->count(*segment), 2u);

  // Scoring off: the inner weight itself.
  auto unscored = query.build_weight(EnableScoring::disabled(index().schema()));
  ASSERT_TRUE(unscored.ok());
  // The null cast shows that no BoostWeight was put around the list weight, and doc 1 keeps its
  // raw 1.5.
  EXPECT_EQ(dynamic_cast<BoostWeight*>(unscored->get()), nullptr);
  EXPECT_EQ(scored_visit(**unscored, *segment)[0].score, 1.5f);
}

TEST_F(QueryTest, ConstScoreGivesEveryMatchTheBoostedConstant) {
  // Doc 3 is deleted but listed below, which separates the calls that skip deleted docs from those
  // that do not.
  auto segment = reader(5, {3});
  ConstScoreQuery query(std::make_unique<ListQuery>(std::vector<ListMatch>{{1, 7.0f}, {3, 9.0f}}), 0.5f);
  auto weight = scored_weight(query);
  auto scorer = weight->scorer(*segment, 2.0f);
  ASSERT_TRUE(scorer.ok());
  // 0.5 times the caller's 2.0; the listed 7.0 and 9.0 play no part.
  EXPECT_EQ((*scorer)->score(), 1.0f);
  EXPECT_EQ((*scorer)->advance(), 3u);
  EXPECT_EQ((*scorer)->score(), 1.0f);

  const std::vector<ListMatch> visited = scored_visit(*weight, *segment);
  ASSERT_EQ(visited.size(), 2u);  // visits do not skip deleted docs
  EXPECT_EQ(visited[0].score, 0.5f);
  EXPECT_EQ(visited[1].score, 0.5f);
  EXPECT_EQ(*weight->count(*segment), 1u);  // counts do

  auto e = weight->explain(*segment, 1);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->description(), "Const");
  EXPECT_EQ(e->value(), 0.5f);
  ASSERT_EQ(e->details().size(), 1u);
  // The inner score survives only here, as a detail under the constant.
  EXPECT_EQ(e->details()[0].value(), 7.0f);
  for (DocId d : {0u, 2u, 4u}) {
    auto missing = weight->explain(*segment, d);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind(), EngineError::Kind::InvalidArgument);
    ASSERT_NE(missing.error().text(), nullptr);
    EXPECT_EQ(*missing.error().text(), "Document #(" + std::to_string(d) + ") does not match") << d;
  }

  struct Case {
    float threshold;
    size_t offered;
  };
  // The constant 0.5 must be strictly above the threshold: 0.25 lets both docs through, while 0.5
  // itself already lets none through.
  for (const Case& c : std::vector<Case>{{0.25f, 2}, {0.5f, 0}, {1.0f, 0}}) {
    size_t offered = 0;
    ASSERT_TRUE(weight
                    ->top_k_with_pruning(c.threshold, *segment,
                                         [&](DocId, float s) {
                                           ++offered;
                                           // Returning s itself would raise the threshold to 0.5,
                                           // and the second doc would no longer beat it.
                                           return s - 1.0f;  // keeps the constant above the threshold
                                         })
                    .ok());
    EXPECT_EQ(offered, c.offered) << c.threshold;
  }

  auto unscored = query.build_weight(EnableScoring::disabled(index().schema()));
  ASSERT_TRUE(unscored.ok());
  EXPECT_EQ(dynamic_cast<ConstWeight*>(unscored->get()), nullptr);
}

TEST_F(QueryTest, CountSumsAliveMatchesOverSegments) {
  // The list applies to each segment separately, so docs 0 to 3 are looked for in both.
  ListQuery query(matches(0, 4, 1.0f));
  EXPECT_EQ(*query.count(*searcher()), 0u);  // no segments
  add_segment(docs(3));
  add_segment(docs(6), testing_support::SegmentOptions{.deleted = {1}});
  EXPECT_EQ(*query.count(*searcher()), 6u);  // 3 + (4 - 1)
  // The wrapper takes ownership of its query, so it gets a clone and the original stays usable.
  BoostQuery boosted(query.clone_query(), 3.0f);
  EXPECT_EQ(*boosted.count(*searcher()), 6u);

  // Doc 2 is listed with 1.0 and exists in both segments, so the boosted 2.0 does not depend on
  // which segment has ordinal 1.
  auto e = BoostQuery(query.clone_query(), 2.0f).explain(*searcher(), DocAddress{1, 2});
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->value(), 2.0f);
}

}  // namespace
}  // namespace sorvane

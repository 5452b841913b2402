/*
 * Checks the single-term query and its weight against small segments committed by each test,
 * comparing exact scores, counts, batch sizes and error texts. A test commits its documents first
 * and then builds the weight, because the scoring weight takes its statistics from the fixture's
 * searcher. The hits are then collected both through the weight's visiting calls and through a
 * scorer opened directly, so the two paths must agree. Expected scores are worked out by hand from
 * the BM25 formula or taken from the weight's own BM25 object.
 */
#include "sorvane/query/term_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "sorvane/query/segment_query_test_support.h"
#include "sorvane/reader/index_reader.h"

namespace sorvane {
namespace {

using testing_support::Hit;
using testing_support::kPlain;  // not indexed
using testing_support::kTag;    // text, doc ids only, no norms
using testing_support::kTitle;  // text with frequencies, positions and norms
using testing_support::scorer_hits;
using testing_support::TestDoc;
using testing_support::title_doc;

// Adds a weight builder to the shared segment fixture. It goes through term_weight rather than
// build_weight, so tests get the concrete type and can read its record option, scoring flag and
// BM25 weight.
class TermQueryTest : public testing_support::SegmentQueryTest {
 protected:
  std::unique_ptr<TermWeight> weight(Field field, std::string text, RecordOption option, bool scoring = true) {
    TermQuery query(Term::from_field_text(field, text), option);
    auto w =
        query.term_weight(scoring ? EnableScoring::enabled(*searcher_) : EnableScoring::disabled(index().schema()));
    EXPECT_TRUE(w.ok()) << (w.ok() ? "" : w.error().display());
    return std::move(*w);
  }
};

// Hits are kept in callback order, so comparing with a sorted list also checks that documents come
// in increasing id order.
std::vector<Hit> visited_hits(const Weight& weight, const SegmentReader& reader) {
  std::vector<Hit> out;
  EXPECT_TRUE(weight.visit_docs_scored(reader, [&](DocId d, float s) { out.push_back({d, s}); }).ok());
  return out;
}

// Records the size of each batch, empty ones included, so a test can see exactly where the walk
// stopped.
std::vector<size_t> batches(const Weight& weight, const SegmentReader& reader) {
  std::vector<size_t> sizes;
  EXPECT_TRUE(weight.visit_docs_unscored(reader, [&](std::span<const DocId> b) { sizes.push_back(b.size()); }).ok());
  return sizes;
}

// cache[dl] and the multiplier written out from the BM25 definition:
// K1 = 1.2, B = 0.75, idf = ln(1 + (N - n + 0.5) / (n + 0.5)).
float norm(float dl, float avgdl) { return ((dl * 0.75f) / avgdl + 0.25f) * 1.2f; }

TEST_F(TermQueryTest, ScoresAreTheHandComputedBm25Floats) {
  // title tokens: 2 + 6 + 1 = 9 over 3 docs, avgdl 3; "a" in 2 of 3 docs.
  const SegmentReader& segment = commit_segment({title_doc("a b"), title_doc("a a a b c d"), title_doc("c")});
  // With N = 3 and n = 2 the idf is ln(1 + 1.5 / 2.5) = ln 1.6, about 0.470. The factor 2.2 is K1
  // + 1, which gives a multiplier of about 1.034.
  const float multiplier = std::log(1.0f + 1.5f / 2.5f) * 2.2f;
  // Length 2 against an average of 3 gives norm (0.5 + 0.25) * 1.2 = 0.9, so one occurrence scores
  // 1.034 / 1.9, about 0.544.
  const float doc0 = multiplier * (1.0f / (1.0f + norm(2.0f, 3.0f)));
  // Length 6 gives norm (1.5 + 0.25) * 1.2 = 2.1, so three occurrences score 1.034 * 3 / 5.1,
  // about 0.608.
  const float doc1 = multiplier * (3.0f / (3.0f + norm(6.0f, 3.0f)));
  // The same document counted as a single occurrence drops to 1.034 / 3.1, about 0.334, which
  // tells a Basic weight from one that reads frequencies.
  const float doc1_once = multiplier * (1.0f / (1.0f + norm(6.0f, 3.0f)));

  auto freqs = weight(kTitle, "a", RecordOption::WithFreqs);
  EXPECT_EQ(visited_hits(*freqs, segment), (std::vector<Hit>{{0, doc0}, {1, doc1}}));
  EXPECT_EQ(scorer_hits(*freqs, segment, 1.0f), (std::vector<Hit>{{0, doc0}, {1, doc1}}));
  // Basic reads no frequencies: every match counts as one occurrence.
  auto basic = weight(kTitle, "a", RecordOption::Basic);
  EXPECT_EQ(visited_hits(*basic, segment), (std::vector<Hit>{{0, doc0}, {1, doc1_once}}));

  // Boost 2 doubles every score; explain stays unboosted.
  EXPECT_EQ(scorer_hits(*freqs, segment, 2.0f), (std::vector<Hit>{{0, 2.0f * doc0}, {1, 2.0f * doc1}}));
  auto e = freqs->explain(segment, 1);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->description(), "TermQuery, product of...");
  EXPECT_EQ(e->value(), doc1);
  ASSERT_TRUE(e->context().has_value());
  EXPECT_EQ(*e->context(), std::vector<std::string>{"Term=" + Term::from_field_text(kTitle, "a").debug()});
  // Doc 2 exists but lacks the term, doc 3 is one past the segment's last document, and TERMINATED
  // is the end marker. All three must give the same error.
  for (DocId d : {DocId{2}, DocId{3}, TERMINATED}) {
    auto missing = freqs->explain(segment, d);
    ASSERT_FALSE(missing.ok()) << d;
    EXPECT_EQ(*missing.error().text(), "Document #(" + std::to_string(d) + ") does not match");
  }
}

// Doc 1 carries four tags and doc 0 only one, yet both must score alike, since the field keeps no
// norms that could tell their lengths apart.
TEST_F(TermQueryTest, FieldWithoutNormsScoresEveryDocAsLengthOne) {
  const SegmentReader& segment =
      commit_segment({title_doc("x", {"t"}), title_doc("y", {"t", "u", "v", "w"}), title_doc("z", {"u"})});
  auto w = weight(kTag, "t", RecordOption::WithFreqs);
  // The arguments are fieldnorm id 1 and term frequency 1, the values used when the field stores
  // neither norms nor frequencies.
  const float expected = w->bm25_weight().score(1, 1);
  EXPECT_EQ(visited_hits(*w, segment), (std::vector<Hit>{{0, expected}, {1, expected}}));
  auto e = w->explain(segment, 1);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->details().back().details()[3].value(), 1.0f);  // dl, length of field
}

TEST_F(TermQueryTest, ScoringOffReadsDocIdsWithTheNeutralWeight) {
  const SegmentReader& segment = commit_segment({title_doc("a a a"), title_doc("a")});
  auto w = weight(kTitle, "a", RecordOption::WithFreqsAndPositions, /*scoring=*/false);
  EXPECT_FALSE(w->scoring_enabled());
  // The weight was asked for frequencies and positions, but with scoring off the option falls back
  // to Basic. That is why the three occurrences in doc 0 score no higher than the one in doc 1.
  EXPECT_EQ(w->record_option(), RecordOption::Basic);
  const float neutral = Bm25Weight::neutral().score(1, 1);
  EXPECT_EQ(visited_hits(*w, segment), (std::vector<Hit>{{0, neutral}, {1, neutral}}));
}

TEST_F(TermQueryTest, AbsentTermMatchesNothing) {
  const SegmentReader& segment = commit_segment({title_doc("a"), title_doc("b")});
  auto w = weight(kTitle, "zzz", RecordOption::WithFreqs);
  EXPECT_EQ(*w->count(segment), 0u);
  auto s = w->scorer(segment, 1.0f);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ((*s)->doc(), TERMINATED);
  EXPECT_EQ((*s)->size_hint(), 0u);
  // One empty batch is still delivered, because the walk stops only after handing over a batch
  // shorter than 64.
  EXPECT_EQ(batches(*w, segment), std::vector<size_t>{0});
  bool called = false;
  // The threshold lies below zero, so a match with a non-negative score would be offered. The
  // callback staying silent therefore comes from the missing term and not from pruning.
  ASSERT_TRUE(w->top_k_with_pruning(-1.0f, segment, [&](DocId, float) { return called = true, 0.0f; }).ok());
  EXPECT_FALSE(called);
}

TEST_F(TermQueryTest, CountsAliveMatches) {
  struct Case {
    std::vector<uint32_t> deleted;
    uint32_t count;
  };
  std::vector<TestDoc> docs;
  for (int i = 0; i < 300; ++i) docs.push_back(title_doc(i % 3 == 0 ? "a" : "b"));  // "a" in 100 docs
  // Docs 0 and 3 hold "a" and doc 1 holds "b", so deleting all three lowers the count by two only.
  // Deleting docs 1 and 2, both "b", leaves it at 100.
  for (const Case& c : std::vector<Case>{{{}, 100}, {{0, 3, 1}, 98}, {{1, 2}, 100}}) {
    const SegmentReader& segment = commit_segment(docs, c.deleted);
    EXPECT_EQ(*weight(kTitle, "a", RecordOption::WithFreqs)->count(segment), c.count);
    EXPECT_EQ(*weight(kTitle, "a", RecordOption::Basic, false)->count(segment), c.count);
  }
}

TEST_F(TermQueryTest, UnscoredVisitsCome64AtATime) {
  struct Case {
    size_t matches;
    std::vector<size_t> batches;
  };
  // The cases sit around the batch size: 128 is exactly two full batches and needs a closing empty
  // one, 129 spills one document over, and 300 is 4 * 64 + 44.
  for (const Case& c :
       std::vector<Case>{{128, {64, 64, 0}}, {129, {64, 64, 1}}, {100, {64, 36}}, {300, {64, 64, 64, 64, 44}}}) {
    std::vector<TestDoc> docs;
    for (size_t i = 0; i < c.matches; ++i) docs.push_back(title_doc("a", {"t"}));
    // One document without either term keeps the term from matching the whole segment.
    docs.push_back(title_doc("b"));
    const SegmentReader& segment = commit_segment(docs);
    EXPECT_EQ(batches(*weight(kTitle, "a", RecordOption::WithFreqs), segment), c.batches) << c.matches;
    EXPECT_EQ(batches(*weight(kTag, "t", RecordOption::Basic, false), segment), c.batches) << c.matches;
  }
}

TEST_F(TermQueryTest, QueryTextsTermsAndSchemaErrors) {
  commit_segment({title_doc("a")});
  const Term term = Term::from_field_text(kTitle, "a");
  TermQuery query(term, RecordOption::Basic);
  EXPECT_EQ(query.debug_text(), "TermQuery(" + term.debug() + ")");
  EXPECT_EQ(query.debug_text(), "TermQuery(Term(field=0, type=Str, \"a\"))");
  EXPECT_EQ(query.clone_query()->debug_text(), query.debug_text());
  std::vector<std::pair<Term, bool>> visited;
  query.visit_terms([&](const Term& t, bool positions) { visited.emplace_back(t, positions); });
  EXPECT_EQ(visited, (std::vector<std::pair<Term, bool>>{{term, false}}));

  // The schema alone is enough to reject the field, so the error appears while the weight is built
  // and before a segment is opened.
  auto not_indexed = TermQuery(Term::from_field_u64(kPlain, 1), RecordOption::Basic)
                         .build_weight(EnableScoring::disabled(index().schema()));
  ASSERT_FALSE(not_indexed.ok());
  EXPECT_EQ(not_indexed.error().kind(), EngineError::Kind::SchemaError);
  EXPECT_EQ(*not_indexed.error().text(), "Field plain is not indexed.");
}

}  // namespace
}  // namespace sorvane

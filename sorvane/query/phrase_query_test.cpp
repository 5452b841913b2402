/*
 * Runs phrase queries over small in-memory corpora and checks which documents match, how often,
 * and with what score. The fixture goes through PhraseWeight to reach the PhraseScorer itself, so
 * that phrase counts and seeks can be observed besides the hits. Further tests cover a segment
 * that lacks a term, explanations with and without scoring, and the schema errors for fields
 * without positions.
 */
#include "sorvane/query/phrase_query.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sorvane/query/phrase_weight.h"
#include "sorvane/query/segment_query_test_support.h"

namespace sorvane {
namespace {

using testing_support::kTag;
using testing_support::kTitle;
using testing_support::title_doc;
using testing_support::words;

struct Match {
  DocId doc;
  uint32_t count;
  friend bool operator==(const Match&, const Match&) = default;
};
void PrintTo(const Match& m, std::ostream* os) { *os << "{" << m.doc << ", " << m.count << "}"; }

class PhraseQueryTest : public testing_support::SegmentQueryTest {
 protected:
  // The query is a local that dies on return; the weight outlives it because it was built with its
  // own copy of the phrase terms. The cast gives the tests access to phrase_scorer and similarity,
  // which the tests below call on PhraseWeight.
  std::unique_ptr<PhraseWeight> weight(const std::string& phrase, bool scoring = true) {
    PhraseQuery query(words(phrase));
    auto built =
        query.build_weight(scoring ? EnableScoring::enabled(searcher()) : EnableScoring::disabled(index().schema()));
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().display());
    return std::unique_ptr<PhraseWeight>(dynamic_cast<PhraseWeight*>(built->release()));
  }
  // Every match with its phrase count.
  std::vector<Match> matches(const std::string& phrase, const SegmentReader& reader) {
    auto scorer = weight(phrase)->phrase_scorer(reader, 1.0f);
    EXPECT_TRUE(scorer.ok());
    std::vector<Match> out;
    // A null scorer means that a phrase term is absent from the segment, which counts as no
    // matches.
    if (!*scorer) return out;
    PhraseScorer& s = **scorer;
    // The scorer already stands on its first match after construction, so the document is read
    // before the first advance.
    for (DocId d = s.doc(); d != TERMINATED; d = s.advance()) out.push_back({d, s.phrase_count()});
    return out;
  }
};

TEST_F(PhraseQueryTest, MatchesTermsAtConsecutivePositions) {
  const SegmentReader& reader = commit_segment({
      title_doc("new york new york"),  // 0
      title_doc("york new"),           // 1
      title_doc("new york city"),      // 2
      title_doc("a b x c"),            // 3
      title_doc("a b c"),              // 4
      title_doc("new jersey"),         // 5
      title_doc("new new new"),        // 6
  });
  // Traced for doc 0 (new at 0 and 2, york at 1 and 3): "new york" shifts new by 1 and york by 0,
  // giving {1, 3} twice, so two occurrences. "york new" gives {2, 4} and {0, 2}, which share one
  // value. In doc 6, "new new" compares {1, 2, 3} with {0, 1, 2}, so overlapping occurrences count
  // separately.
  struct Case {
    const char* phrase;
    std::vector<Match> matches;
  } cases[] = {
      // york (3 docs) is rarer than new (5 docs) and leads.
      {"new york", {{0, 2}, {2, 1}}},
      {"york new", {{0, 1}, {1, 1}}},
      {"new york city", {{2, 1}}},
      {"a b c", {{4, 1}}},  // in doc 3, "a b" is followed by x
      {"b x c", {{3, 1}}},
      {"new new", {{6, 2}}},
      {"city york", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(matches(c.phrase, reader), c.matches) << c.phrase;
}

TEST_F(PhraseQueryTest, SeekLandsOnTheNextMatch) {
  // The matches are docs 0, 2 and 4. Doc 1 holds both terms in the wrong order and doc 3 has a
  // word between them, so a seek to either must go on to the next match.
  const SegmentReader& reader =
      commit_segment({title_doc("a b"), title_doc("b a"), title_doc("a b"), title_doc("a x b"), title_doc("a b")});
  auto scorer = weight("a b")->phrase_scorer(reader, 1.0f);
  ASSERT_TRUE(scorer.ok() && *scorer);
  PhraseScorer& s = **scorer;
  EXPECT_EQ(s.seek(1), 2u);
  EXPECT_EQ(s.seek(2), 2u);  // at the current match
  EXPECT_EQ(s.seek(3), 4u);
  EXPECT_EQ(s.seek(5), TERMINATED);
}

TEST_F(PhraseQueryTest, SegmentWithoutATermContributesNothing) {
  commit_segment({title_doc("new york"), title_doc("york")});
  const SegmentReader& second = commit_segment({title_doc("new jersey")});
  // The second segment has no york, so phrase_scorer returns null and scorer substitutes an
  // EmptyScorer, which is why the result can be dereferenced.
  auto scorer = weight("new york")->scorer(second, 1.0f);
  ASSERT_TRUE(scorer.ok());
  EXPECT_EQ((*scorer)->doc(), TERMINATED);
  EXPECT_EQ(PhraseQuery(words("new york")).count(searcher()).value(), 1u);
}

TEST_F(PhraseQueryTest, ScoresAndExplanations) {
  // Both titles have four words, so the field norms are equal and the scores differ through the
  // phrase counts, 2 and 1.
  const SegmentReader& reader = commit_segment({title_doc("new york new york"), title_doc("new york x y")});
  // Without scoring: 1.0 and no detail.
  auto unscored = weight("new york", false);
  // The boost of 3.0 leaves the scores at 1.0, because without a BM25 weight there is nothing to
  // apply it to.
  EXPECT_EQ(testing_support::scorer_hits(*unscored, reader, 3.0f),
            (std::vector<testing_support::Hit>{{0, 1.0f}, {1, 1.0f}}));
  auto plain = unscored->explain(reader, 0);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->description(), "Phrase Scorer");
  EXPECT_EQ(plain->value(), 1.0f);
  EXPECT_TRUE(plain->details().empty());

  // With scoring: BM25 with the phrase count as frequency; two occurrences
  // in a field of the same length score higher than one.
  auto scored = weight("new york");
  const auto hits = testing_support::scorer_hits(*scored, reader);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_GT(hits[0].score, hits[1].score);
  const Bm25Weight& bm25 = *scored->similarity();
  EXPECT_EQ(hits[0].score, bm25.score(fieldnorm_to_id(4), 2));
  auto explanation = scored->explain(reader, 0);
  ASSERT_TRUE(explanation.ok());
  EXPECT_EQ(explanation->description(), "Phrase Scorer");
  EXPECT_EQ(explanation->value(), hits[0].score);
  ASSERT_EQ(explanation->details().size(), 1u);
  EXPECT_EQ(explanation->details()[0].value(), hits[0].score);
  // Doc 5 lies past the last match, so the seek inside explain ends at TERMINATED and is reported
  // as no match.
  EXPECT_EQ(scored->explain(reader, 5).error().display(),
            "An invalid argument was passed: 'Document #(5) does not match'");
}

TEST(PhraseQueryWeightTest, FieldsWithoutPositionsAreSchemaErrors) {
  SchemaBuilder builder;
  TextOptions freqs;
  freqs.indexing = TextFieldIndexing{RecordOption::WithFreqs, true, "default"};
  ASSERT_TRUE(builder.add_field(FieldEntry{"body \"x\"", FieldType::text(freqs)}).ok());
  ASSERT_TRUE(
      builder.add_field(FieldEntry{"n", FieldType::u64(NumericOptions{true, false, false, false, false})}).ok());
  const Schema schema = std::move(builder).build();
  // Field 0 is text but records no positions, and field 1 is numeric, so the two fail different
  // parts of the check. Disabled scoring needs just the schema, so no index is built.
  for (Field field : {Field{0}, Field{1}}) {
    auto weight = PhraseQuery(words("a b", field)).build_weight(EnableScoring::disabled(schema));
    ASSERT_FALSE(weight.ok());
    EXPECT_EQ(weight.error().kind(), EngineError::Kind::SchemaError);
  }
  EXPECT_EQ(PhraseQuery(words("a b", 0)).build_weight(EnableScoring::disabled(schema)).error().display(),
            "Schema error: 'Applied phrase query on field \"body \\\"x\\\"\", which does not have positions indexed'");
}

}  // namespace
}  // namespace sorvane

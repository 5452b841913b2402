/*
 * Runs phrase-prefix queries against small committed segments and compares documents, scores and
 * explanations with values worked out by hand or taken from the weight's own BM25 data. The
 * fixture's helper builds a weight with or without scoring, and the segment tests feed it to the
 * scorer helpers. Two tests need no segment: one inspects the range built for a lone prefix, the
 * other the check for indexed positions.
 */
#include "sorvane/query/phrase_prefix_query.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "sorvane-common/as_bytes.h"
#include "sorvane/query/phrase_prefix_weight.h"
#include "sorvane/query/segment_query_test_support.h"

namespace sorvane {
namespace {

using testing_support::Hit;
using testing_support::kTitle;
using testing_support::scorer_docs;
using testing_support::scorer_hits;
using testing_support::title_doc;
using testing_support::words;

class PhrasePrefixQueryTest : public testing_support::SegmentQueryTest {
 protected:
  std::unique_ptr<Weight> weight(const std::vector<Term>& terms, bool scoring = true) {
    // The same query is built from a searcher when scoring, and from the schema alone when not.
    auto built = PhrasePrefixQuery(terms).build_weight(scoring ? EnableScoring::enabled(searcher())
                                                               : EnableScoring::disabled(index().schema()));
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed build is recorded
    // here and yields null.
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().display());
    return built.ok() ? std::move(*built) : nullptr;
  }
};

// Adjacency and order both count: for "new yo", document 3 has the words reversed and document 6
// has "big" between them, so neither matches. Document 2 has "new" but no word that begins with
// "yo".
TEST_F(PhrasePrefixQueryTest, PhraseFollowedByAnExpansion) {
  const SegmentReader& reader = commit_segment({
      title_doc("new york"),           // 0
      title_doc("new yorker"),         // 1
      title_doc("new jersey"),         // 2
      title_doc("yo new"),             // 3
      title_doc("big new york city"),  // 4
      title_doc("big new yo"),         // 5
      title_doc("new big york"),       // 6
  });
  struct Case {
    const char* terms;
    std::vector<DocId> docs;
  } cases[] = {
      {"new yo", {0, 1, 4, 5}}, {"big new yo", {4, 5}},
      {"big new york c", {4}},  {"new zz", {}},  // no expansion in the segment
      {"absent yo", {}},                         // a phrase term the segment lacks
  };
  for (const Case& c : cases) EXPECT_EQ(scorer_docs(*weight(words(c.terms)), reader), c.docs) << c.terms;
}

// Doc i reads "w t<i>": 60 terms begin with "t"; only the first 50 in
// byte order (t00 .. t49) are expanded.
TEST_F(PhrasePrefixQueryTest, AtMostFiftyExpansionsInByteOrder) {
  std::vector<testing_support::TestDoc> docs;
  for (int i = 0; i < 60; ++i) {
    char word[8];
    // The zero padding makes byte order equal numeric order; unpadded, "t10" would sort before
    // "t2" and the expanded terms would no longer belong to documents 0 to 49.
    std::snprintf(word, sizeof word, "t%02d", i);
    docs.push_back(title_doc(std::string("w ") + word));
  }
  const SegmentReader& reader = commit_segment(docs);
  std::vector<DocId> first_fifty;
  for (DocId d = 0; d < 50; ++d) first_fifty.push_back(d);
  EXPECT_EQ(scorer_docs(*weight(words("w t")), reader), first_fifty);
  // The prefix alone: the same fifty terms, each match scoring the boost.
  auto alone = weight(words("t"));
  EXPECT_EQ(scorer_docs(*alone, reader), first_fifty);
  // The range path applies the boost, so document 0 scores 2.5, while explain takes no boost and
  // reports 1.0 for document 3.
  EXPECT_EQ(scorer_hits(*alone, reader, 2.5f).front(), (Hit{0, 2.5f}));
  auto explanation = alone->explain(reader, 3);
  ASSERT_TRUE(explanation.ok());
  EXPECT_EQ(explanation->description(), "RangeQuery");
  EXPECT_EQ(explanation->value(), 1.0f);
}

// The upper bound is the smallest key above every string with the prefix. 0xFF has no larger byte,
// so "a\xff\xff" ends at "b", and a prefix of 0xFF bytes alone has no upper bound.
TEST(PhrasePrefixRangeTest, PrefixAloneBecomesARange) {
  struct Case {
    std::string prefix;
    FstBound upper;
  } cases[] = {
      {"ab", FstBound::excluded(as_bytes("ac"))},
      {"a\xff\xff", FstBound::excluded(as_bytes("b"))},
      {"\xff\xff", FstBound::unbounded()},
      {"", FstBound::unbounded()},
  };
  for (const Case& c : cases) {
    PhrasePrefixQuery query({Term::from_field_text(3, c.prefix)});
    auto range = query.prefix_range_weight();
    EXPECT_EQ(range->field(), 3u);
    EXPECT_EQ(range->lower().kind, FstBound::Kind::Included);
    EXPECT_EQ(range->lower().key, std::vector<uint8_t>(c.prefix.begin(), c.prefix.end()));
    EXPECT_EQ(range->upper().kind, c.upper.kind);
    EXPECT_EQ(range->upper().key, c.upper.key);
    // The limit is the default expansion count, as the query never calls set_max_expansions.
    EXPECT_EQ(range->limit(), std::optional<uint64_t>(50));
  }
}

// In document 0 "new york" is followed once by "city" and once by "cinema", which makes two pairs;
// document 1 has only the pair with "city".
TEST_F(PhrasePrefixQueryTest, Scores) {
  const SegmentReader& reader = commit_segment({
      title_doc("new york city new york cinema"),  // 0: two (phrase, expansion) pairs
      title_doc("new york city a b c"),            // 1: one
  });
  // One phrase term: 1.0 whatever the boost.
  EXPECT_EQ(scorer_hits(*weight(words("york ci")), reader, 4.0f), (std::vector<Hit>{{0, 1.0f}, {1, 1.0f}}));
  // Two or more: BM25 over the phrase terms with the pair count.
  auto scored = weight(words("new york ci"));
  const auto hits = scorer_hits(*scored, reader);
  ASSERT_EQ(hits.size(), 2u);
  // The cast to a reference throws if the weight is of another type. Expected scores come from the
  // weight's own similarity, so the checks below pin the inputs: both documents are six words
  // long, with pair counts 2 and 1.
  const Bm25Weight& bm25 = *dynamic_cast<const PhrasePrefixWeight&>(*scored).similarity();
  EXPECT_EQ(hits[0].score, bm25.score(fieldnorm_to_id(6), 2));
  EXPECT_EQ(hits[1].score, bm25.score(fieldnorm_to_id(6), 1));
  auto explanation = scored->explain(reader, 0);
  ASSERT_TRUE(explanation.ok());
  EXPECT_EQ(explanation->description(), "Phrase Prefix Scorer");
  EXPECT_EQ(explanation->value(), hits[0].score);
  EXPECT_EQ(explanation->details().size(), 1u);
  // Without scoring every match scores 1.0.
  EXPECT_EQ(scorer_hits(*weight(words("new york ci"), false), reader, 4.0f), (std::vector<Hit>{{0, 1.0f}, {1, 1.0f}}));
}

// The field records frequencies but no positions. "a b" leaves "a" as a phrase term and so fails
// the check, while "a" alone takes the range path before the check is reached.
TEST(PhrasePrefixQueryWeightTest, PhraseWordsNeedPositionsThePrefixAloneDoesNot) {
  SchemaBuilder builder;
  TextOptions freqs;
  freqs.indexing = TextFieldIndexing{RecordOption::WithFreqs, true, "default"};
  ASSERT_TRUE(builder.add_field(FieldEntry{"body", FieldType::text(freqs)}).ok());
  const Schema schema = std::move(builder).build();
  auto phrase = PhrasePrefixQuery(words("a b", 0)).build_weight(EnableScoring::disabled(schema));
  ASSERT_FALSE(phrase.ok());
  EXPECT_EQ(phrase.error().display(),
            "Schema error: 'Applied phrase query on field \"body\", which does not have positions indexed'");
  auto alone = PhrasePrefixQuery(words("a", 0)).build_weight(EnableScoring::disabled(schema));
  ASSERT_TRUE(alone.ok());
  // The cast gives null for any other weight type, so this proves which path was taken.
  EXPECT_NE(dynamic_cast<const RangeWeight*>(alone->get()), nullptr);
}

}  // namespace
}  // namespace sorvane

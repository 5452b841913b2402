/*
 * Tests the fuzzy query at two levels. The first tests only build weights against a schema, and
 * check which terms are refused and what path bound a JSON term gets. The fixture tests commit a
 * small segment, run the weight over it and compare doc ids, scores, explanations and counts. Doc
 * ids follow the order in which the docs are listed, so the expected ids can be read as positions
 * in that list.
 */
#include "sorvane/query/fuzzy_term_query.h"

#include <gtest/gtest.h>

#include "sorvane/query/levenshtein_automaton.h"

#include <string>
#include <vector>

#include "sorvane/query/automaton_weight.h"
#include "sorvane/query/segment_query_test_support.h"

namespace sorvane {
namespace {

using testing_support::Hit;
using testing_support::kTag;
using testing_support::kTitle;
using testing_support::scorer_docs;
using testing_support::scorer_hits;
using testing_support::title_doc;

// Builds with scoring off, since the build needs nothing from a searcher. A failed build is
// recorded as a test failure and gives null.
std::unique_ptr<Weight> fuzzy_weight(const Schema& schema, const Term& term, uint8_t distance, bool transposition,
                                     bool prefix = false) {
  auto weight = FuzzyTermQuery(term, distance, transposition, prefix).build_weight(EnableScoring::disabled(schema));
  EXPECT_TRUE(weight.ok()) << (weight.ok() ? "" : weight.error().display());
  return weight.ok() ? std::move(*weight) : nullptr;
}

TEST(FuzzyTermQueryWeightTest, TermsItCannotMatchAreInvalidArguments) {
  const Schema schema = testing_support::reader_test_schema();
  // The leaf supplies only type and value for the JSON terms below; the field comes from the outer
  // term, so its 0 does not matter.
  const Term str_leaf = Term::from_field_text(0, "abc");
  // The rows cover each refusal: distance, term type, broken UTF-8 and length. Byte 0xff never
  // occurs in UTF-8, and 0xc3 needs a continuation byte that is absent. The text of exactly
  // kMaxLevenshteinTextChars characters shows that the limit itself is accepted.
  struct Case {
    Term term;
    uint8_t distance;
    std::string error;  // empty: accepted
  } cases[] = {
      {Term::from_field_text(kTitle, "abc"), 3, "Levenshtein distance of 3 is not allowed. Choose a value less than 3"},
      {Term::from_field_text(kTitle, "abc"), 2, ""},
      {Term::from_field_u64(1, 7), 1, "The fuzzy term query requires a string term."},
      {Term::from_field_type_and_value(kTitle, TermType::Str, "a\xff"), 1,
       "The fuzzy term query requires a string term."},
      {Term::from_field_json_path(kTitle, "attrs", Term::from_field_u64(0, 7)), 1,
       "The fuzzy term query requires a string path type for a json term. Found U64"},
      {Term::from_field_json_path(kTitle, "attrs", Term::from_field_type_and_value(0, TermType::Str, "\xc3")), 1,
       "Failed to convert json term value bytes to utf8 string."},
      {Term::from_field_json_path(kTitle, "attrs", str_leaf), 1, ""},
      {Term::from_field_text(kTitle, std::string(kMaxLevenshteinTextChars, 'a')), 2, ""},
      // A pasted blob is refused at once instead of building a huge automaton.
      {Term::from_field_text(kTitle, std::string(8 << 20, 'a')), 2,
       "The fuzzy term query's text is longer than 1024 characters."},
  };
  for (const Case& c : cases) {
    auto weight = FuzzyTermQuery(c.term, c.distance, false).build_weight(EnableScoring::disabled(schema));
    if (c.error.empty()) {
      EXPECT_TRUE(weight.ok()) << c.term.debug();
      continue;
    }
    ASSERT_FALSE(weight.ok()) << c.term.debug();
    // display() wraps the message in a fixed prefix and quotes, so the table holds only the inner
    // text.
    EXPECT_EQ(weight.error().display(), "An invalid argument was passed: '" + c.error + "'");
  }
}

TEST(FuzzyTermQueryWeightTest, JsonPathBoundsTheWalk) {
  const Schema schema = testing_support::reader_test_schema();
  auto weight =
      fuzzy_weight(schema, Term::from_field_json_path(kTitle, "attrs", Term::from_field_text(0, "abc")), 1, false);
  // The cast to a reference throws if the weight is of another type, so the test cannot pass by
  // accident.
  const auto& automaton = dynamic_cast<const AutomatonWeight&>(*weight);
  // The length is given because a plain literal would end at the zero byte: five letters plus that
  // byte make 6.
  EXPECT_EQ(automaton.json_path_bytes(), std::string("attrs\0", 6));
  EXPECT_EQ(automaton.field(), kTitle);
}

class FuzzyTermQueryTest : public testing_support::SegmentQueryTest {};

TEST_F(FuzzyTermQueryTest, MatchesTheTermsWithinTheDistance) {
  const std::vector<std::string> words = {"abc", "ab", "abd", "abcd", "xbd", "acb", "abcdef"};
  std::vector<testing_support::TestDoc> docs;
  // One word per doc, so doc 0 holds "abc", doc 5 "acb" and doc 6 "abcdef".
  for (const auto& w : words) docs.push_back(title_doc(w));
  const SegmentReader& reader = commit_segment(docs);
  // "acb" is two edits from "abc" unless a transposition costs one, so doc 5 appears only in the
  // row that sets it. "xbd" needs two substitutions and stays out of every row.
  struct Case {
    const char* text;
    uint8_t distance;
    bool transposition;
    bool prefix;
    std::vector<DocId> docs;
  } cases[] = {
      {"abc", 1, false, false, {0, 1, 2, 3}},    // abc ab abd abcd; not xbd, acb
      {"abc", 1, true, false, {0, 1, 2, 3, 5}},  // acb: one transposition
      {"abx", 1, false, true, {0, 1, 2, 3, 6}},  // abcdef: its prefix abc is one edit away
      {"abc", 0, false, false, {0}},
      {"abc", 0, false, true, {0, 3, 6}},  // a plain prefix
      {"zzzzz", 1, true, false, {}},
  };
  for (const Case& c : cases) {
    auto weight =
        fuzzy_weight(index().schema(), Term::from_field_text(kTitle, c.text), c.distance, c.transposition, c.prefix);
    EXPECT_EQ(scorer_docs(*weight, reader), c.docs) << c.text << " ~" << int(c.distance);
  }
}

TEST_F(FuzzyTermQueryTest, ScoresTheBoostAndExplainsWithOne) {
  const SegmentReader& reader = commit_segment({title_doc("abc"), title_doc("zzz"), title_doc("abd")});
  auto weight = fuzzy_weight(index().schema(), Term::from_field_text(kTitle, "abc"), 1, true);
  // Both the exact match and the one-edit match "abd" score the plain boost; closeness to the term
  // does not change the score.
  EXPECT_EQ(scorer_hits(*weight, reader, 2.0f), (std::vector<Hit>{{0, 2.0f}, {2, 2.0f}}));
  // No boost is passed here, so the value is 1 where the scorer above gave 2.
  auto explanation = weight->explain(reader, 2);
  ASSERT_TRUE(explanation.ok());
  EXPECT_EQ(explanation->description(), "AutomatonScorer");
  EXPECT_EQ(explanation->value(), 1.0f);
  EXPECT_TRUE(explanation->details().empty());
  // Doc 1 holds "zzz", which does not match, so explaining it is an error rather than a zero
  // value.
  auto missing = weight->explain(reader, 1);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "An invalid argument was passed: 'Document does not exist'");
}

TEST_F(FuzzyTermQueryTest, DeletedHolderIsInTheScorerButNotCounted) {
  // The second argument lists the docs to delete, here doc 0 with "abc".
  const SegmentReader& reader = commit_segment({title_doc("abc"), title_doc("abd"), title_doc("q")}, {0});
  auto weight = fuzzy_weight(index().schema(), Term::from_field_text(kTitle, "abc"), 1, false);
  EXPECT_EQ(scorer_docs(*weight, reader), (std::vector<DocId>{0, 1}));
  // Docs 0 and 1 match, but only doc 1 is alive.
  EXPECT_EQ(weight->count(reader).value(), 1u);
}

// Keys under another path are left out even when they are within the
// distance of the whole text (path, 0 byte, type and value).
TEST_F(FuzzyTermQueryTest, JsonTermsStayUnderTheirPath) {
  // The explicit lengths keep the zero byte inside each six-byte key. Doc 1 differs from the
  // query's key by one letter of the path, so distance alone would let it in. Doc 3 is under the
  // right path but three edits away.
  const SegmentReader& reader = commit_segment({
      testing_support::tag_doc({std::string("p\0sabc", 6)}),
      testing_support::tag_doc({std::string("q\0sabc", 6)}),
      testing_support::tag_doc({std::string("p\0sabd", 6)}),
      testing_support::tag_doc({std::string("p\0sxyz", 6)}),
  });
  auto weight =
      fuzzy_weight(index().schema(), Term::from_field_json_path(kTag, "p", Term::from_field_text(0, "abc")), 1, false);
  EXPECT_EQ(scorer_docs(*weight, reader), (std::vector<DocId>{0, 2}));
}

}  // namespace
}  // namespace sorvane

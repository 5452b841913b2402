/*
 * Tests the term set query in two steps: first the grouping done by the constructor, without an
 * index, then the built weight over a committed segment. The weights are built with scoring
 * disabled, which needs only the schema. Matching is checked through the hits of a scorer with
 * boost 2, so constant scores of 2.0 and 1.0 show whether the boost was applied.
 */
#include "sorvane/query/term_set_query.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sorvane/query/segment_query_test_support.h"

namespace sorvane {
namespace {

using testing_support::Hit;
using testing_support::kPlain;
using testing_support::kTag;
using testing_support::kTitle;
using testing_support::scorer_hits;
using testing_support::tag_doc;
using testing_support::title_doc;

Term tag_term(const char* text) { return Term::from_field_text(kTag, text); }
Term title_term(const char* text) { return Term::from_field_text(kTitle, text); }

TEST(TermSetQueryValueTest, GroupsSortedWithoutRepeats) {
  // The input is shuffled across both fields and repeats "z", so grouping, sorting and dropping
  // repeats all have to work.
  TermSetQuery query({tag_term("z"), title_term("b"), tag_term("y"), tag_term("z"), title_term("a"), tag_term("yy")});
  ASSERT_EQ(query.terms_map().size(), 2u);
  // "y" sorts before "yy" because a prefix comes before its longer forms.
  EXPECT_EQ(query.terms_map().at(kTag), (std::vector<Term>{tag_term("y"), tag_term("yy"), tag_term("z")}));
  EXPECT_EQ(query.terms_map().at(kTitle), (std::vector<Term>{title_term("a"), title_term("b")}));
  std::vector<std::pair<std::string, bool>> visited;
  query.visit_terms([&](const Term& t, bool positions) { visited.emplace_back(t.debug(), positions); });
  // Three tag terms and two title terms are visited; the repeated "z" counts once.
  EXPECT_EQ(visited.size(), 5u);
  for (const auto& v : visited) EXPECT_FALSE(v.second) << v.first;
}

class TermSetQueryTest : public testing_support::SegmentQueryTest {
 protected:
  // A failed build is reported by the expectation and returns null.
  std::unique_ptr<Weight> weight(std::vector<Term> terms) {
    auto built = TermSetQuery(std::move(terms)).build_weight(EnableScoring::disabled(index().schema()));
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().display());
    return built.ok() ? std::move(*built) : nullptr;
  }
};

// Near misses surround the real matches: another letter case, a longer word starting with the
// term, and the same word in a different field. Absent terms add nothing and raise no error.
TEST_F(TermSetQueryTest, MatchesExactTermsOfEachField) {
  const SegmentReader& reader = commit_segment({
      tag_doc({"dir"}),           // 0
      tag_doc({"File"}),          // 1
      tag_doc({"file", "Dir"}),   // 2: other case only
      tag_doc({"directory"}),     // 3: "dir" is only a prefix
      title_doc("a dir", {"x"}),  // 4: "dir" in the title
  });
  // One field: the boost.
  EXPECT_EQ(scorer_hits(*weight({tag_term("dir"), tag_term("File"), tag_term("absent")}), reader, 2.0f),
            (std::vector<Hit>{{0, 2.0f}, {1, 2.0f}}));
  // Two fields: the union, each match 1.0 whatever the boost.
  EXPECT_EQ(scorer_hits(*weight({tag_term("File"), title_term("dir")}), reader, 2.0f),
            (std::vector<Hit>{{1, 1.0f}, {4, 1.0f}}));
  EXPECT_TRUE(scorer_hits(*weight({tag_term("nothing")}), reader).empty());
  // With no terms there are no fields, hence no clauses, and the weight still builds.
  EXPECT_TRUE(scorer_hits(*weight({}), reader).empty());
  // Doc 4 matches through its title only, which is enough for the union to explain it with the
  // constant 1.0.
  auto explanation = weight({tag_term("File"), title_term("dir")})->explain(reader, 4);
  ASSERT_TRUE(explanation.ok());
  EXPECT_EQ(explanation->description(), "BooleanQuery with no scoring");
  EXPECT_EQ(explanation->value(), 1.0f);
}

TEST_F(TermSetQueryTest, FieldNotIndexedIsASchemaError) {
  // One valid tag term does not rescue the query: a single field that is not indexed fails the
  // whole build.
  auto built = TermSetQuery({tag_term("a"), Term::from_field_u64(kPlain, 3)})
                   .build_weight(EnableScoring::disabled(index().schema()));
  ASSERT_FALSE(built.ok());
  // The field name is quoted inside the message, unlike the error text of the single-term query.
  EXPECT_EQ(built.error().display(), "Schema error: 'Field \"plain\" is not indexed.'");
}

// A group mixing two types can put a value out of order: the build fails.
TEST_F(TermSetQueryTest, OutOfOrderValuesFailTheBuild) {
  // Sorted by whole term, bytes "z" comes before text "a".
  auto built = TermSetQuery({Term::from_field_type_and_value(kTag, TermType::Str, "a"),
                             Term::from_field_type_and_value(kTag, TermType::Bytes, "z")})
                   .build_weight(EnableScoring::disabled(index().schema()));
  ASSERT_FALSE(built.ok());
  // The FST builder rejects "a" after "z", and value_set wraps that refusal as an I/O error.
  EXPECT_EQ(built.error().kind(), EngineError::Kind::IoError);
}

}  // namespace
}  // namespace sorvane

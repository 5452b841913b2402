/*
 * Checks queries as plain values, with no index or searcher: their debug text, the terms they
 * report to a visitor, and their clones. A table pairs a factory for each query with the expected
 * text and visits, and one loop runs the same checks on the query and then on its clone. Separate
 * tests cover a phrase prefix of a single term and the constructor preconditions that end the
 * process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sorvane/query/boolean_query.h"
#include "sorvane/query/boost_query.h"
#include "sorvane/query/const_score_query.h"
#include "sorvane/query/fuzzy_term_query.h"
#include "sorvane/query/phrase_prefix_query.h"
#include "sorvane/query/phrase_query.h"
#include "sorvane/query/term_query.h"
#include "sorvane/query/term_set_query.h"
#include "sorvane/schema/schema.h"

namespace sorvane {
namespace {

Term text(Field field, const char* value) { return Term::from_field_text(field, value); }

std::unique_ptr<Query> term_query(Field field, const char* value) {
  return std::make_unique<TermQuery>(text(field, value), RecordOption::Basic);
}

// Combines three kinds of clause, a wrapped query and a nested boolean. Two table rows use it,
// once bare and once under a constant score.
std::unique_ptr<Query> nested_boolean() {
  std::vector<BooleanQuery::Subquery> subqueries;
  subqueries.emplace_back(Occur::Must, term_query(0, "a"));
  subqueries.emplace_back(Occur::MustNot, std::make_unique<BoostQuery>(term_query(1, "b"), 2.0f));
  // An empty boolean adds no visited terms, and its text shows a minimum of 0 when none is passed.
  subqueries.emplace_back(Occur::Should, std::make_unique<BooleanQuery>(std::vector<BooleanQuery::Subquery>{}));
  return std::make_unique<BooleanQuery>(std::move(subqueries), 1);
}

// Holds the term as debug text, so a failed comparison can be read against the table. The
// defaulted equality lets whole vectors be compared.
struct VisitedTerm {
  std::string term;
  bool needs_positions;
  friend bool operator==(const VisitedTerm&, const VisitedTerm&) = default;
};

// Keeps the visiting order and any repeats, so the expected lists fix the order as well as the
// terms.
std::vector<VisitedTerm> visited(const Query& query) {
  std::vector<VisitedTerm> out;
  query.visit_terms([&](const Term& term, bool needs_positions) { out.push_back({term.debug(), needs_positions}); });
  return out;
}

struct ValueCase {
  const char* name;
  // A factory instead of a query, because the rows are copied out of an initializer list and a
  // unique_ptr cannot be copied. Lambdas without captures convert to this pointer.
  std::unique_ptr<Query> (*make)();
  std::string debug_text;
  std::vector<VisitedTerm> visited;
};

// Terms under MustNot are expected among the visits too. Fuzzy queries report none, since the term
// they hold is only a pattern to match against.
std::vector<ValueCase> value_cases() {
  const std::string a0 = "Term(field=0, type=Str, \"a\")";
  return {
      {"boolean",
       nested_boolean,
       "BooleanQuery { subqueries: [(Must, TermQuery(Term(field=0, type=Str, \"a\"))), "
       "(MustNot, Boost(query=TermQuery(Term(field=1, type=Str, \"b\")), boost=2)), "
       "(Should, BooleanQuery { subqueries: [], minimum_number_should_match: 0 })], "
       "minimum_number_should_match: 1 }",
       {{a0, false}, {"Term(field=1, type=Str, \"b\")", false}}},
      {"phrase",
       [] {
         // The explicit conversion gives the lambda the exact return type that the function
         // pointer needs. Without given positions the terms take 0, 1 and 2, and the slop is 0.
         return std::unique_ptr<Query>(
             std::make_unique<PhraseQuery>(std::vector{text(0, "a"), text(0, "b"), text(0, "c")}));
       },
       "PhraseQuery { field: Field(0), phrase_terms: [(0, Term(field=0, type=Str, \"a\")), "
       "(1, Term(field=0, type=Str, \"b\")), (2, Term(field=0, type=Str, \"c\"))], slop: 0 }",
       {{a0, true}, {"Term(field=0, type=Str, \"b\")", true}, {"Term(field=0, type=Str, \"c\")", true}}},
      {"phrase_prefix",
       [] {
         // The last term becomes the prefix at position 2. It is left out of the visits, so only
         // the two terms before it are reported, both needing positions.
         return std::unique_ptr<Query>(
             std::make_unique<PhrasePrefixQuery>(std::vector{text(3, "a"), text(3, "b"), text(3, "c")}));
       },
       "PhrasePrefixQuery { field: Field(3), phrase_terms: [(0, Term(field=3, type=Str, \"a\")), "
       "(1, Term(field=3, type=Str, \"b\"))], prefix: (2, Term(field=3, type=Str, \"c\")), max_expansions: 50 }",
       {{"Term(field=3, type=Str, \"a\")", true}, {"Term(field=3, type=Str, \"b\")", true}}},
      {"phrase_prefix_one_term",
       [] { return std::unique_ptr<Query>(std::make_unique<PhrasePrefixQuery>(std::vector{text(0, "a")})); },
       "PhrasePrefixQuery { field: Field(0), phrase_terms: [], prefix: (0, Term(field=0, type=Str, \"a\")), "
       "max_expansions: 50 }",
       {}},
      {"fuzzy",
       [] { return std::unique_ptr<Query>(std::make_unique<FuzzyTermQuery>(text(0, "a"), 2, true, false)); },
       "FuzzyTermQuery { term: Term(field=0, type=Str, \"a\"), distance: 2, transposition_cost_one: true, prefix: "
       "false }",
       {}},
      {"term_set",
       [] {
         // Given as z, a, y, the terms come out grouped by ascending field and sorted within it: a
         // of field 0, then y and z of field 2. Visits follow the same order.
         return std::unique_ptr<Query>(
             std::make_unique<TermSetQuery>(std::vector{text(2, "z"), text(0, "a"), text(2, "y")}));
       },
       "TermSetQuery { terms_map: {Field(0): [Term(field=0, type=Str, \"a\")], "
       "Field(2): [Term(field=2, type=Str, \"y\"), Term(field=2, type=Str, \"z\")]} }",
       {{a0, false}, {"Term(field=2, type=Str, \"y\")", false}, {"Term(field=2, type=Str, \"z\")", false}}},
      {"const_over_boolean",
       [] { return std::unique_ptr<Query>(std::make_unique<ConstScoreQuery>(nested_boolean(), 0.5f)); },
       "Const(score=0.5, query=BooleanQuery { subqueries: [(Must, TermQuery(Term(field=0, type=Str, \"a\"))), "
       "(MustNot, Boost(query=TermQuery(Term(field=1, type=Str, \"b\")), boost=2)), "
       "(Should, BooleanQuery { subqueries: [], minimum_number_should_match: 0 })], "
       "minimum_number_should_match: 1 })",
       {{a0, false}, {"Term(field=1, type=Str, \"b\")", false}}},
  };
}

TEST(QueryValuesTest, DebugTextsVisitsAndClones) {
  for (const ValueCase& c : value_cases()) {
    // Adds the row name to any failure inside this pass of the loop.
    SCOPED_TRACE(c.name);
    auto query = c.make();
    EXPECT_EQ(query->debug_text(), c.debug_text);
    EXPECT_EQ(visited(*query), c.visited);
    // A clone is a deep copy that outlives the original.
    auto clone = query->clone_query();
    // Destroying the original first means a clone that still pointed into it could not pass
    // unnoticed under a memory checker.
    query.reset();
    EXPECT_EQ(clone->debug_text(), c.debug_text);
    EXPECT_EQ(visited(*clone), c.visited);
  }
}

TEST(QueryValuesTest, OneTermPhrasePrefixHasOnlyAPrefix) {
  // The only term is also the last one, so it becomes the prefix at position 0 and leaves no
  // phrase terms. The limit of 50 expansions is the default.
  PhrasePrefixQuery query({text(4, "wor")});
  EXPECT_EQ(query.field(), 4u);
  EXPECT_TRUE(query.phrase_terms().empty());
  EXPECT_EQ(query.prefix().first, 0u);
  EXPECT_EQ(query.prefix().second, text(4, "wor"));
  EXPECT_EQ(query.max_expansions(), 50u);
}

TEST(QueryValuesDeathTest, ConstructorsStopOnBrokenPreconditions) {
  // Each statement runs in a child process, so the abort does not end the test run, and the
  // message is matched as a regular expression.
  EXPECT_DEATH(PhraseQuery({text(0, "a")}), "A phrase query is required to have strictly more than one term.");
  EXPECT_DEATH(PhraseQuery({}), "A phrase query is required to have strictly more than one term.");
  EXPECT_DEATH(PhraseQuery({text(0, "a"), text(1, "b")}),
               "All terms from a phrase query must belong to the same field");
  // One term is enough here, unlike for PhraseQuery, because it can serve as the prefix.
  EXPECT_DEATH(PhrasePrefixQuery({}), "A phrase prefix query is required to have at least one term.");
  EXPECT_DEATH(PhrasePrefixQuery({text(0, "a"), text(1, "b")}),
               "All terms from a phrase query must belong to the same field");
}

}  // namespace
}  // namespace sorvane

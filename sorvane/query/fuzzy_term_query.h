#pragma once
// FuzzyTermQuery: documents holding a term within an edit distance of one
// term (optionally as a prefix; a transposition costs one edit when
// transposition_cost_one is set).
//
// Its weight is an AutomatonWeight running a Levenshtein automaton of the
// term's text over the field's dictionary: every match scores the boost.
// The distance is at most 2. A JSON term must hold a string value; its
// path bounds the dictionary walk.

#include <cstdint>
#include <memory>

#include "sorvane/query/query.h"

namespace sorvane {

class FuzzyTermQuery final : public Query {
 public:
  FuzzyTermQuery(Term term, uint8_t distance, bool transposition_cost_one, bool prefix = false)
      : term_(std::move(term)), distance_(distance), transposition_cost_one_(transposition_cost_one), prefix_(prefix) {}

  std::unique_ptr<Query> clone_query() const override { return std::make_unique<FuzzyTermQuery>(*this); }
  // "FuzzyTermQuery { term: Term(...), distance: <n>,
  // transposition_cost_one: <bool>, prefix: <bool> }".
  std::string debug_text() const override;
  EngineResult<std::unique_ptr<Weight>> build_weight(const EnableScoring& scoring) const override;
  // The matching terms are only known against a dictionary: visits nothing.
  void visit_terms(const TermVisitor&) const override {}

  const Term& term() const { return term_; }
  uint8_t distance() const { return distance_; }
  bool transposition_cost_one() const { return transposition_cost_one_; }
  bool prefix() const { return prefix_; }

 private:
  Term term_;
  uint8_t distance_;
  bool transposition_cost_one_;
  bool prefix_;
};

}  // namespace sorvane

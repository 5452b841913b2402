/*
 * Carries each operation of a boolean query over to its clauses in their stored order: copying,
 * printing, building weights and visiting terms. Matching and scoring are left to the
 * BooleanWeight built here, which receives the clause weights together with the minimum and the
 * scoring flag.
 */
#include "sorvane/query/boolean_query.h"

#include "sorvane/query/boolean_weight.h"

namespace sorvane {

std::unique_ptr<Query> BooleanQuery::clone_query() const {
  std::vector<Subquery> copies;
  copies.reserve(subqueries_.size());
  // Each child is cloned in turn, because the clauses own their queries and cannot be copied by
  // pointer.
  for (const auto& [occur, query] : subqueries_) copies.emplace_back(occur, query->clone_query());
  return std::make_unique<BooleanQuery>(std::move(copies), minimum_number_should_match_);
}

std::string BooleanQuery::debug_text() const {
  std::string out = "BooleanQuery { subqueries: [";
  for (size_t i = 0; i < subqueries_.size(); ++i) {
    if (i > 0) out += ", ";
    // With no clauses and a minimum of 0 the text is "BooleanQuery { subqueries: [],
    // minimum_number_should_match: 0 }".
    out += "(" + occur_name(subqueries_[i].first) + ", " + subqueries_[i].second->debug_text() + ")";
  }
  out += "], minimum_number_should_match: " + std::to_string(minimum_number_should_match_) + " }";
  return out;
}

EngineResult<std::unique_ptr<Weight>> BooleanQuery::build_weight(const EnableScoring& scoring) const {
  std::vector<BooleanWeight::Clause> clauses;
  clauses.reserve(subqueries_.size());
  for (const auto& [occur, query] : subqueries_) {
    // The first clause that fails ends the build; its error is returned and the weights made so
    // far are destroyed.
    SORVANE_ASSIGN_OR_RETURN(auto weight, query->build_weight(scoring));
    clauses.emplace_back(occur, std::move(weight));
  }
  return std::unique_ptr<Weight>(std::make_unique<BooleanWeight>(std::move(clauses), minimum_number_should_match_,
                                                                 scoring.is_scoring_enabled(), CombinerKind::Summing));
}

void BooleanQuery::visit_terms(const TermVisitor& visitor) const {
  for (const auto& subquery : subqueries_) subquery.second->visit_terms(visitor);
}

}  // namespace sorvane

#include "sorvane/query/fuzzy_term_query.h"

namespace sorvane {

namespace {
const char* bool_text(bool value) { return value ? "true" : "false"; }
}  // namespace

std::string FuzzyTermQuery::debug_text() const {
  return "FuzzyTermQuery { term: " + term_.debug() + ", distance: " + std::to_string(distance_) +
         ", transposition_cost_one: " + bool_text(transposition_cost_one_) + ", prefix: " + bool_text(prefix_) + " }";
}

EngineResult<std::unique_ptr<Weight>> FuzzyTermQuery::build_weight(const EnableScoring&) const {
  return err(unsearchable_query("FuzzyTermQuery"));
}

}  // namespace sorvane

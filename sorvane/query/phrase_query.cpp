#include "sorvane/query/phrase_query.h"

#include "sorvane-common/fatal.h"

namespace sorvane {

PhraseQuery::PhraseQuery(std::vector<Term> terms) {
  if (terms.size() <= 1) fatal("A phrase query is required to have strictly more than one term.");
  field_ = common_field(terms, "All terms from a phrase query must belong to the same field");
  phrase_terms_ = number_terms(std::move(terms));
}

std::string PhraseQuery::debug_text() const {
  return "PhraseQuery { field: " + field_debug_text(field_) +
         ", phrase_terms: " + offset_terms_debug_text(phrase_terms_) + ", slop: " + std::to_string(slop_) + " }";
}

EngineResult<std::unique_ptr<Weight>> PhraseQuery::build_weight(const EnableScoring&) const {
  return err(unsearchable_query("PhraseQuery"));
}

void PhraseQuery::visit_terms(const TermVisitor& visitor) const {
  visit_offset_terms(phrase_terms_, visitor);
}

}  // namespace sorvane

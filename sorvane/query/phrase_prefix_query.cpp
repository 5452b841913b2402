#include "sorvane/query/phrase_prefix_query.h"

#include "sorvane-common/fatal.h"

namespace sorvane {

PhrasePrefixQuery::PhrasePrefixQuery(std::vector<Term> terms) : PhrasePrefixQuery(from_terms(std::move(terms))) {}

PhrasePrefixQuery PhrasePrefixQuery::from_terms(std::vector<Term> terms) {
  if (terms.empty()) fatal("A phrase prefix query is required to have at least one term.");
  const Field field = common_field(terms, "All terms from a phrase prefix query must belong to the same field");
  std::vector<OffsetTerm> phrase_terms = number_terms(std::move(terms));
  OffsetTerm prefix = std::move(phrase_terms.back());
  phrase_terms.pop_back();
  return PhrasePrefixQuery(field, std::move(phrase_terms), std::move(prefix));
}

std::string PhrasePrefixQuery::debug_text() const {
  return "PhrasePrefixQuery { field: " + field_debug_text(field_) +
         ", phrase_terms: " + offset_terms_debug_text(phrase_terms_) + ", prefix: " + offset_term_debug_text(prefix_) +
         ", max_expansions: " + std::to_string(max_expansions_) + " }";
}

EngineResult<std::unique_ptr<Weight>> PhrasePrefixQuery::build_weight(const EnableScoring&) const {
  return err(unsearchable_query("PhrasePrefixQuery"));
}

void PhrasePrefixQuery::visit_terms(const TermVisitor& visitor) const {
  visit_offset_terms(phrase_terms_, visitor);
}

}  // namespace sorvane

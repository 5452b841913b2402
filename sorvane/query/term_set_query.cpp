#include "sorvane/query/term_set_query.h"

namespace sorvane {

TermSetQuery::TermSetQuery(std::vector<Term> terms) {
  for (Term& term : terms) {
    const Field field = term.field();
    terms_map_[field].push_back(std::move(term));
  }
}

std::string TermSetQuery::debug_text() const {
  std::string out = "TermSetQuery { terms_map: {";
  bool first_field = true;
  for (const auto& [field, terms] : terms_map_) {
    if (!first_field) out += ", ";
    first_field = false;
    out += field_debug_text(field) + ": [";
    for (size_t i = 0; i < terms.size(); ++i) {
      if (i > 0) out += ", ";
      out += terms[i].debug();
    }
    out += "]";
  }
  return out + "} }";
}

EngineResult<std::unique_ptr<Weight>> TermSetQuery::build_weight(const EnableScoring&) const {
  return err(unsearchable_query("TermSetQuery"));
}

void TermSetQuery::visit_terms(const TermVisitor& visitor) const {
  for (const auto& entry : terms_map_) {
    for (const Term& term : entry.second) visitor(term, false);
  }
}

}  // namespace sorvane

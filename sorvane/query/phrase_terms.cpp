/*
 * Builds, visits and prints the (offset, term) lists of phrase queries. common_field must see the
 * terms before number_terms takes them over, and the offsets assigned there later determine how
 * far each term's positions are shifted.
 */
#include "sorvane/query/phrase_terms.h"

#include "sorvane-common/fatal.h"

namespace sorvane {

Field common_field(const std::vector<Term>& terms, std::string_view mixed_fields_text) {
  const Field field = terms.front().field();
  for (const Term& term : terms) {
    if (term.field() != field) fatal(mixed_fields_text);
  }
  return field;
}

std::vector<OffsetTerm> number_terms(std::vector<Term> terms) {
  std::vector<OffsetTerm> out;
  out.reserve(terms.size());
  for (size_t offset = 0; offset < terms.size(); ++offset) out.emplace_back(offset, std::move(terms[offset]));
  return out;
}

void visit_offset_terms(const std::vector<OffsetTerm>& offset_terms, const TermVisitor& visitor) {
  // The `true` tells the visitor that positions are needed.
  for (const auto& offset_term : offset_terms) visitor(offset_term.second, true);
}

std::string offset_term_debug_text(const OffsetTerm& offset_term) {
  return "(" + std::to_string(offset_term.first) + ", " + offset_term.second.debug() + ")";
}

std::string offset_terms_debug_text(const std::vector<OffsetTerm>& offset_terms) {
  std::string out = "[";
  for (size_t i = 0; i < offset_terms.size(); ++i) {
    // The separator precedes every entry but the first, so an empty list prints as "[]".
    if (i > 0) out += ", ";
    out += offset_term_debug_text(offset_terms[i]);
  }
  return out + "]";
}

}  // namespace sorvane

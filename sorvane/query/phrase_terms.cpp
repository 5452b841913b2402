#include "sorvane/query/phrase_terms.h"

namespace sorvane {

std::string offset_term_debug_text(const OffsetTerm& offset_term) {
  return "(" + std::to_string(offset_term.first) + ", " + offset_term.second.debug() + ")";
}

std::string offset_terms_debug_text(const std::vector<OffsetTerm>& offset_terms) {
  std::string out = "[";
  for (size_t i = 0; i < offset_terms.size(); ++i) {
    if (i > 0) out += ", ";
    out += offset_term_debug_text(offset_terms[i]);
  }
  return out + "]";
}

}  // namespace sorvane

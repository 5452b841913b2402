#pragma once
// The (offset, term) lists of the phrase queries: how they are built from the
// given terms, visited, and shown in debug texts.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sorvane/query/query.h"
#include "sorvane/schema/term.h"

namespace sorvane {

using OffsetTerm = std::pair<size_t, Term>;

// The field of the first term, which every term must share; stops the
// process with `mixed_fields_text` when one does not. `terms` is not empty.
Field common_field(const std::vector<Term>& terms, std::string_view mixed_fields_text);
// The terms with their positions in the list as offsets: 0, 1, 2, ...
std::vector<OffsetTerm> number_terms(std::vector<Term> terms);
// Offers every term of the list to the visitor, needing positions.
void visit_offset_terms(const std::vector<OffsetTerm>& offset_terms, const TermVisitor& visitor);

// "(<offset>, <term debug text>)".
std::string offset_term_debug_text(const OffsetTerm& offset_term);
// "[(0, Term(...)), (1, Term(...))]".
std::string offset_terms_debug_text(const std::vector<OffsetTerm>& offset_terms);

}  // namespace sorvane

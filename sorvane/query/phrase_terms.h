#pragma once
// The (offset, term) lists of the phrase queries and their debug texts.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "sorvane/schema/term.h"

namespace sorvane {

using OffsetTerm = std::pair<size_t, Term>;

// "(<offset>, <term debug text>)".
std::string offset_term_debug_text(const OffsetTerm& offset_term);
// "[(0, Term(...)), (1, Term(...))]".
std::string offset_terms_debug_text(const std::vector<OffsetTerm>& offset_terms);

}  // namespace sorvane

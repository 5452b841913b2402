#pragma once
// How a typed query is cut into words, and the typo-tolerant query over
// such words.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sorvane/sorvane_fwd.h"

namespace search {

// A query the searches build and combine.
using QueryPtr = std::unique_ptr<sorvane::Query>;

// The full Unicode lower-case mapping of a UTF-8 text (root locale); bytes
// that are not valid UTF-8 become U+FFFD.
std::string lower_case(std::string_view text);
// The same with the upper-case mapping.
std::string upper_case(std::string_view text);

// True when the code point is alphabetic or numeric in the Unicode sense
// (the Alphabetic property, or any Numeric_Type but None).
bool is_alphanumeric(char32_t c);

// The words of a text: an ASCII letter is lower-cased, an ASCII digit kept,
// any other ASCII character becomes a blank; a character outside ASCII is
// kept unchanged (no case mapping) when it is alphanumeric and becomes a
// blank otherwise. The result is split at blanks; empty pieces are
// dropped. Bytes that are not valid UTF-8 count as blanks.
std::vector<std::string> query_words(std::string_view text);

// Words longer than this are matched exactly, never fuzzed: a typo-tolerant
// match of a pasted blob helps nobody, and its automaton grows with the
// word (about 3 KiB a character).
inline constexpr size_t kMaxFuzzyWordBytes = 64;

// Every word of `text` (query_words) within one edit of a term of `field`
// (a swap of neighbours counts as one edit): nothing for no word, a
// FuzzyTermQuery for one word, a BooleanQuery of Must fuzzy clauses (in
// word order) for several. A word over kMaxFuzzyWordBytes takes an exact
// TermQuery instead. The words are not analysed: they must already have
// the form of the field's terms.
std::unique_ptr<sorvane::Query> normalize_query_words(sorvane::Field field, std::string_view text);

}  // namespace search

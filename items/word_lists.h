#pragma once

#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace items {

// The English word lists behind the analyzer "stemmed_en". They shape both
// the indexed text and the query, so indexing and searching must use the
// same lists. Built once on first use (concurrent first callers wait for one
// builder) and read-only afterwards. All words are lower-case ASCII; lookups
// are exact, case-sensitive comparisons of the whole text.

// Words that "stemmed_en" drops (19 words).
const std::unordered_set<std::string_view>& stop_words();

// Irregular and inflected forms and the word each is replaced by before
// stemming (245 entries; no form listed twice). A few rows map a singular to
// its plural (city, lady, story) and less maps to least; the stemmer gives
// both sides of those the same stem.
const std::unordered_map<std::string_view, std::string_view>& word_form_map();

}  // namespace items

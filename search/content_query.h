#pragma once
// The query over the extracted text of files ("content", stemmed, and
// "content_exact", exact words), built for a text still being typed: the
// last word is a prefix while the user is inside it, dropped while it is one
// character long, and exact once a blank or punctuation follows it.
#include <memory>
#include <string_view>

#include "items/items.h"
#include "search/synonym_table.h"
#include "sorvane/sorvane_fwd.h"

namespace search {

// The content query for a lowered (lower-cased) query, or nullptr for no
// content query: a text of at most 2 bytes that is no known abbreviation, no
// stemmed word longer than one byte, or analyzers that cannot be obtained
// from the searcher's index (retried at the next call; each thread keeps
// the analyzers it obtained).
//
// any_words: every word somewhere in the text (in any order); otherwise the
// words as a phrase. Number words and abbreviations add alternatives, taken
// from `synonyms` (the program's table when nullptr).
std::unique_ptr<sorvane::Query> build_content_query(const sorvane::Searcher& searcher, std::string_view lowered_query,
                                                    const items::SearchFields& fields, bool any_words,
                                                    const SynonymTable* synonyms = nullptr);

// The expansion limit of a phrase-prefix query whose open word has
// `characters` characters: 1500, 700, 300 or 100.
uint32_t max_expansions_for(size_t characters);

}  // namespace search

#pragma once
// What the match snippets look for in a file's text, and where a snippet
// starts and what it holds.
//
// A query is read in several ways, each a PhraseGroup: an ordered list of
// positions, each the set of terms accepted there (a stem and its
// synonyms). The first group is the query as typed (its analysed terms);
// then one group per phrase variant of its exact words (abbreviations and
// their expansions both ways). The patterns are what the matcher seeks:
// the first position of every group, 'citi' widened to 'city', the
// irregular forms of those stems, the first typed word itself, and the
// abbreviation links of the first exact word. Patterns with a blank are
// multi-word: such a match stands for a whole first position.
//
// A match counts only where it begins a word (its end is free, so a stem
// also matches a longer word). A group of one position takes the first
// such match; a longer group confirms a match when the analysed tokens of
// the next 512 bytes follow its positions one by one (the last may be an
// unfinished word while the query ends in a letter or digit). Without any
// confirmed match the first counted one is used; at most 200 are tried.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/snippet_matcher.h"
#include "search/word_data.h"
#include "sorvane/sorvane_fwd.h"

namespace search {

inline constexpr std::size_t kSnippetMatchLimit = 200;
inline constexpr std::size_t kSnippetWindowBytes = 512;
inline constexpr std::size_t kSnippetChars = 120;

struct PhraseGroup {
  std::vector<Words> positions;
};

struct SnippetQuery {
  std::vector<PhraseGroup> groups;  // typed first, then the variants
  std::vector<std::string> patterns;
  std::vector<bool> multi_word;  // by pattern
  // The query ends in a letter or digit: its last word may be unfinished.
  bool last_word_open = false;
  SnippetMatcher matcher;
};

// None when the query has no terms (only stop words), no patterns, or the
// matcher cannot be built. `content` is the analyzer of the index's field
// "content".
std::optional<SnippetQuery> build_snippet_query(std::string_view query, sorvane::Analyzer& content);

// The byte where the snippet of `text` starts, or none when no match counts.
std::optional<std::size_t> find_snippet_start(std::string_view text, const SnippetQuery& query,
                                              sorvane::Analyzer& content);

// At most 120 characters from `start` (moved forward to a character
// boundary), tabs and line breaks as blanks, trailing white space removed.
std::string cut_snippet(std::string_view text, std::size_t start);

}  // namespace search

#pragma once
// The query word data beside the analyzer's own lists (items/word_lists.h):
// irregular forms by stem, the abbreviation table and its three maps, and
// the rewriting of a query's words through those maps.
//
// Every map is built once on first use (concurrent first callers wait for
// the one builder) and read without locks afterwards. All words are
// lower-case.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace search {

// Hash and equality that let the maps be searched with a string_view.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

using Words = std::vector<std::string>;

// The texts of the tokens of "exact_en" (runs of letters and digits, each
// lower-cased) for a text, in order.
Words exact_words(std::string_view text);

// From the stem of a base form of word_form_map to the forms and base forms
// with that stem (went, gone and go under go). The order inside a list is
// not significant.
const TextMap<Words>& irregular_forms_by_stem();

// One row of the abbreviation table: a key and one to three expansions.
struct AbbreviationRow {
  std::string_view key;
  std::vector<std::string_view> expansions;
};
// The 89 rows, in table order.
const std::vector<AbbreviationRow>& abbreviation_table();

// An entry of expansion_heads: an expansion's tokens and its abbreviation.
struct ExpansionHead {
  Words expansion;
  std::string abbreviation;
  friend bool operator==(const ExpansionHead&, const ExpansionHead&) = default;
};

// The three maps of the abbreviation table, built together:
//   expansions  abbreviation token -> its expansions' tokens, in row order
//   heads       first token of an expansion -> (expansion, abbreviation),
//               most tokens first, equal sizes in table order
//   links       abbreviation -> each expansion joined by single blanks, and
//               such a joined expansion -> each abbreviation that has it
// Lists keep duplicates.
struct AbbreviationMaps {
  TextMap<std::vector<Words>> expansions;
  TextMap<std::vector<ExpansionHead>> heads;
  TextMap<Words> links;
};

// Builds the three maps from the table (a fresh copy at every call).
AbbreviationMaps build_abbreviation_maps();
// The program's maps, built by the first use of any of the three look-ups.
const AbbreviationMaps& abbreviation_maps();

// The list under a key, or nullptr.
const std::vector<Words>* abbreviation_expansions(std::string_view key);
const std::vector<ExpansionHead>* expansion_heads(std::string_view key);
const Words* abbreviation_links(std::string_view key);

// Rewrites a query's words (normally its exact_words) through the
// abbreviation maps in both directions: at most 8 rewritten word lists, in
// the order found, never the unchanged list itself, none longer than 16
// words.
std::vector<Words> phrase_variants(const Words& tokens);

}  // namespace search

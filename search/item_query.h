#pragma once
// The query of one keystroke over the item index: weighted clauses over the
// derived fields of each item that work as tiers (learned query, trigger,
// abbreviation, name prefix, ... down to file contents, which only break
// ties). The caller joins the clauses into one BooleanQuery (minimum Should
// matches 1 when every clause is Should, else 0) and ranks its hits.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "items/items.h"
#include "search/synonym_table.h"
#include "sorvane/sorvane_fwd.h"

namespace search {

// How the search command reads the query: whether the file prefix is
// active, and whether the lowered query (without the prefix) is one byte.
enum class SearchMode : uint8_t {
  OneLetter = 0,            // no file prefix, one byte
  FilePrefix = 1,           // file prefix, not one byte
  FilePrefixOneLetter = 2,  // file prefix, one byte
  Full = 3,                 // no file prefix, not one byte
};

// A subquery of the BooleanQuery the clauses are joined into.
using Clause = std::pair<sorvane::Occur, std::unique_ptr<sorvane::Query>>;

// The settings the query depends on.
struct ItemQuerySettings {
  bool prefix_mode = false;          // fsMode is "prefix": files only through the prefix
  bool files_off = false;            // fsMode is "none": files never
  bool file_content_search = false;  // fileContentSearch
  bool any_words = false;            // anyWords (content query reading)
  friend bool operator==(const ItemQuerySettings&, const ItemQuerySettings&) = default;
};

// The clauses for one query. `lowered_query`: the query lower-cased (full
// Unicode mapping), without the file prefix in the file-prefix modes, not
// trimmed; `typed_query`: exactly as typed. Reads term dictionaries only;
// never fails.
std::vector<Clause> build_item_query(const sorvane::Searcher& searcher, const items::SearchFields& fields,
                                     std::string_view lowered_query, std::string_view typed_query, SearchMode mode,
                                     const ItemQuerySettings& settings, const SynonymTable* synonyms = nullptr);

// Files and folders (kind "File" or "dir"), each with the constant score 0.
std::unique_ptr<sorvane::Query> file_kinds_query(const items::SearchFields& fields);

// The file-prefix search: a file or folder whose name matches in one of
// several ways, ordered by boosted repeats of the same tests.
std::vector<Clause> build_file_prefix_query(const sorvane::Searcher& searcher, const items::SearchFields& fields,
                                            std::string_view lowered_query, bool with_content,
                                            std::unique_ptr<sorvane::Query> file_kinds, bool any_words,
                                            const SynonymTable* synonyms = nullptr);

// Abbreviations of `field` that begin with the whole lowered query: an
// exact one weighs 50000, one a byte longer 500, longer ones nothing; with
// no such term at all, the query's own term weighs 100.
std::unique_ptr<sorvane::Query> build_abbrev_clause(const sorvane::Searcher& searcher, sorvane::Field field,
                                                    std::string_view lowered_query);

// The distinct terms of `field` that begin with `word`, segments in the
// searcher's order and each segment's terms in byte order, at most 1000,
// 500, 200 or 100 of them for a word of 1, 2, 3 or more bytes (none for
// the empty word). Segments without the field's dictionary and terms that
// are not UTF-8 are skipped.
std::vector<std::string> expand_prefix_terms(const sorvane::Searcher& searcher, sorvane::Field field,
                                             std::string_view word);

// Opens, for every segment of a new searcher, what a keystroke search reads
// first: the inverted indexes of the item query's fields and the score
// tweak's columns (both kept by the segment readers). Run before the
// searcher is handed out (start-up, every reload), so the first keystroke
// after a commit does not pay for them. Fields or columns that cannot be
// opened are left to the search, which reports them.
void warm_item_searcher(const sorvane::Searcher& searcher);

}  // namespace search

#pragma once
// The rows of a search reply: an item (the JSON object of a stored item
// document, of a special row, or null) and a 32-bit score. Also the special
// rows the search adds by itself, the two fallback lists, the pinned
// superlink scan, and the reply's exact JSON text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "items/items.h"
#include "sorvane/sorvane_fwd.h"

namespace search {

struct SearchRow {
  nlohmann::json item;  // an object, or null
  float score = 1.0f;
  friend bool operator==(const SearchRow&, const SearchRow&) = default;
};
using Rows = std::vector<SearchRow>;

inline constexpr const char* kResultSearch = "search";
inline constexpr const char* kResultEmpty = "empty";

struct SearchReply {
  Rows data;
  std::string result_type = kResultSearch;
  friend bool operator==(const SearchReply&, const SearchReply&) = default;
};

// A score as the reply writes it: the shortest text that reads back as the
// same 32-bit float (0.1f gives "0.1", not the digits of the double), with
// ".0" added to a whole number; null when not finite.
std::string format_score(float score);

// {"data":[{"item":...,"score":...},...],"result_type":"..."} without white
// space; item members in byte order; a score in its shortest 32-bit form,
// always with a fraction or exponent, null when not finite.
std::string search_reply_text(const SearchReply& reply);

// The item of a stored document: the members its fields give, each from
// the field's first value when that has the expected type. Never fails.
nlohmann::json document_to_item(const sorvane::DefaultDocument& doc, const items::SearchFields& fields);

// The rows of ranked hits, in hit order; a hit whose document cannot be
// read is dropped. The documents are read on the calling thread.
Rows hits_to_rows(const sorvane::Searcher& searcher, const std::vector<sorvane::ScoredHit>& hits,
                  const items::SearchFields& fields);

// The rows without the pinned superlink (the first Superlink row whose
// auto_trigger is the typed query, byte for byte), and whether a File row
// came before it (or anywhere, without one).
struct PinnedScan {
  Rows rows;
  std::optional<nlohmann::json> pinned;
  bool file_seen = false;
};
PinnedScan collect_result_rows(Rows rows, std::string_view typed_query);

// The launcher's own items whose action destroys or ends something
// (history, the trash, running applications, the session).
bool is_destructive_builtin(const nlohmann::json& item);

// Moves each destructive built-in row below every row that is not one and
// whose name matches each word of `lowered_query` that the destructive
// row's name matches (a word matches a name when a word of the name begins
// with it). A destructive row whose name matches no query word, or more of
// them than the others, keeps its place; the rest keep their order.
void rank_destructive_builtins_below_their_peers(Rows& rows, std::string_view lowered_query);

// Appends each candidate unless a row of the list (appended ones included)
// has the same name and kind (missing or non-text members read as "").
void append_fallback_rows(Rows& rows, Rows candidates);

// The five default fallback rows (web search, command history, user
// manual, clipboard history, notes) and the four URL ones (without the web
// search); fresh copies of lists built once.
Rows default_fallback_rows();
Rows url_fallback_rows();

SearchRow dictionary_row(std::string_view rest);
SearchRow calculator_row(std::string_view last_answer, std::string_view typed_query);
SearchRow quick_reminder_row(std::string_view lowered_query);
SearchRow web_search_row();
SearchRow empty_result_row();

// Row-list helpers.
inline Rows clone_rows(const Rows& rows) { return rows; }
void append_rows(Rows& to, Rows from);
void insert_row_first(Rows& rows, SearchRow row);

}  // namespace search

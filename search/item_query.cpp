/*
 * Turns one keystroke into weighted search clauses. build_item_query picks a shape by mode: a
 * short list for one letter, the file-prefix query, or the full list of tiers from learned query
 * down to file contents. Partial words are resolved by reading the term dictionaries, either
 * through expand_prefix_terms, which lists the matching terms with a cap, or through a
 * phrase-prefix query. Must clauses decide what can be a hit, and the Should clauses beside them
 * only add to its score. warm_item_searcher opens the same fields ahead of the first search.
 */
#include "search/item_query.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "search/content_query.h"
#include "search/query_words.h"
#include "search/score_tweak.h"
#include "sorvane/sorvane.h"

namespace search {
namespace {

using sorvane::BooleanQuery;
using sorvane::Occur;
using sorvane::Query;
using sorvane::Term;

QueryPtr term(sorvane::Field field, std::string_view text) {
  return std::make_unique<sorvane::TermQuery>(Term::from_field_text(field, text), sorvane::RecordOption::Basic);
}

QueryPtr boost(QueryPtr query, float by) { return std::make_unique<sorvane::BoostQuery>(std::move(query), by); }

// A single-term phrase prefix: the terms that begin with the text, at most
// the default 50 of them.
QueryPtr starts_with(sorvane::Field field, std::string_view text) {
  return std::make_unique<sorvane::PhrasePrefixQuery>(std::vector<Term>{Term::from_field_text(field, text)});
}

// At least one clause has to match when all are Should; with a Must among them, or with no
// clauses, the minimum is 0. The alternatives of a file search thus get 1, the per-word Must
// clauses 0. The occurs are read before the vector is moved away.
QueryPtr boolean(std::vector<Clause> clauses) {
  bool all_should = !clauses.empty();
  for (const auto& [occur, q] : clauses) all_should = all_should && occur == Occur::Should;
  return std::make_unique<BooleanQuery>(std::move(clauses), all_should ? 1 : 0);
}

// U8_NEXT moves i past each sequence and sets c negative for an ill-formed one, so the loop ends
// at the first bad sequence or at the end of the bytes.
bool valid_utf8(std::span<const uint8_t> bytes) {
  const auto length = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes.data(), i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// The shorter the word, the more terms begin with it, so the cap is higher. The length counts
// bytes, not letters: a lone "é" is two bytes and gets 500, not 1000.
size_t expansion_cap(size_t word_bytes) {
  switch (word_bytes) {
    case 0: return 0;
    case 1: return 1000;
    case 2: return 500;
    case 3: return 200;
    default: return 100;
  }
}

}  // namespace

std::vector<std::string> expand_prefix_terms(const sorvane::Searcher& searcher, sorvane::Field field,
                                             std::string_view word) {
  const size_t cap = expansion_cap(word.size());
  std::vector<std::string> result;
  const std::span<const uint8_t> start(reinterpret_cast<const uint8_t*>(word.data()), word.size());
  // A dictionary holds each term once: only the terms of the later segments
  // are looked up among those taken, through views of them (the reserve
  // keeps the strings in place).
  result.reserve(cap);
  std::unordered_set<std::string_view> taken;
  bool first_dictionary = true;
  for (const auto& segment : searcher.segment_readers()) {
    // The cap holds over all segments together. With "abcd" (cap 100), a first segment with 80
    // terms leaves room for 20 new ones from the next.
    if (result.size() >= cap) break;
    auto inverted = segment->segment_inverted_index(field);
    if (!inverted) continue;
    // Filled only when a second dictionary turns up, so an index with one segment never pays for
    // the set. If it is still empty because the first dictionary gave nothing, the insert does
    // nothing and the terms found from here on are added one by one.
    if (!first_dictionary && taken.empty()) taken.insert(result.begin(), result.end());
    auto stream = (*inverted)->terms().range().ge(start).into_stream();
    while (result.size() < cap && stream.advance()) {
      const auto key = stream.key();
      // Terms come in byte order from the word onwards, so those that begin with it are contiguous
      // and the first that doesn't ends the run.
      if (key.size() < start.size() || !std::equal(start.begin(), start.end(), key.begin())) break;
      // A skipped term takes no place under the cap.
      if (!valid_utf8(key)) continue;
      const std::string_view text(reinterpret_cast<const char*>(key.data()), key.size());
      if (first_dictionary) {
        result.emplace_back(text);
      } else if (!taken.contains(text)) {
        result.emplace_back(text);
        taken.insert(result.back());
      }
    }
    // Reached only for a segment that has the dictionary; one without it leaves the flag set for
    // the next.
    first_dictionary = false;
  }
  return result;
}

std::unique_ptr<Query> build_abbrev_clause(const sorvane::Searcher& searcher, sorvane::Field field,
                                           std::string_view lowered_query) {
  const auto expansions = expand_prefix_terms(searcher, field, lowered_query);
  if (expansions.empty()) return boost(term(field, lowered_query), 100.0f);
  std::vector<Clause> clauses;
  for (const auto& e : expansions) {
    if (e == lowered_query) {
      clauses.emplace_back(Occur::Should, boost(term(field, e), 50000.0f));
    } else if (lowered_query.size() + 1 >= e.size()) {
      clauses.emplace_back(Occur::Should, boost(term(field, e), 500.0f));
    }
  }
  // For "vs", the term "vs" gets 50000, "vsc" gets 500 and "vscode" no clause. When all expansions
  // are two or more bytes longer, as for "vsco" with only "vscode", the list is empty and the
  // query matches nothing, unlike the fallback above for no expansions.
  return boolean(std::move(clauses));
}

std::unique_ptr<Query> file_kinds_query(const items::SearchFields& fields) {
  auto kinds = std::make_unique<sorvane::TermSetQuery>(
      std::vector<Term>{Term::from_field_text(fields.kind, "File"), Term::from_field_text(fields.kind, "dir")});
  // The constant 0 lets this act as a pure filter: as a Must clause it restricts the hits without
  // changing their order.
  return std::make_unique<sorvane::ConstScoreQuery>(std::move(kinds), 0.0f);
}

std::vector<Clause> build_file_prefix_query(const sorvane::Searcher& searcher, const items::SearchFields& fields,
                                            std::string_view lowered_query, bool with_content,
                                            std::unique_ptr<Query> file_kinds, bool any_words,
                                            const SynonymTable* synonyms) {
  std::vector<Clause> alternatives;
  alternatives.emplace_back(Occur::Should, starts_with(fields.name_raw, lowered_query));
  alternatives.emplace_back(Occur::Should, term(fields.name_raw, lowered_query));
  alternatives.emplace_back(Occur::Should, starts_with(fields.words, lowered_query));
  // Null when the query has no words, as with "?!"; the raw name alternatives then stand alone.
  if (auto fuzzy = normalize_query_words(fields.name_tokens, lowered_query)) {
    alternatives.emplace_back(Occur::Should, boost(std::move(fuzzy), 20.0f));
  }
  if (with_content) {
    if (auto content = build_content_query(searcher, lowered_query, fields, any_words, synonyms)) {
      alternatives.emplace_back(Occur::Should, boost(std::move(content), 2.0f));
    }
  }
  std::vector<Clause> clauses;
  clauses.emplace_back(Occur::Must, std::move(file_kinds));
  // At least one alternative has to match here. The Should clauses that follow can't bring in
  // further hits, they only rank these.
  clauses.emplace_back(Occur::Must, boolean(std::move(alternatives)));
  clauses.emplace_back(Occur::Should, boost(starts_with(fields.name_raw, lowered_query), 10.0f));
  clauses.emplace_back(Occur::Should, boost(term(fields.name_raw, lowered_query), 1.0f));
  clauses.emplace_back(Occur::Should, boost(starts_with(fields.words, lowered_query), 2.0f));
  clauses.emplace_back(Occur::Should, boost(term(fields.words, lowered_query), 15.0f));
  return clauses;
}

std::vector<Clause> build_item_query(const sorvane::Searcher& searcher, const items::SearchFields& fields,
                                     std::string_view lowered_query, std::string_view typed_query, SearchMode mode,
                                     const ItemQuerySettings& settings, const SynonymTable* synonyms) {
  std::vector<Clause> clauses;
  switch (mode) {
    case SearchMode::OneLetter:
      clauses.emplace_back(Occur::Must, term(fields.first_letter, lowered_query));
      clauses.emplace_back(Occur::Must, term(fields.kind, "Application"));
      // Ranks only: an application with this trigger but another first letter is still no hit,
      // because of the Must clauses above. The trigger is compared as typed, so "S" and "s"
      // differ.
      clauses.emplace_back(Occur::Should, boost(term(fields.auto_trigger, typed_query), 1000.0f));
      return clauses;
    case SearchMode::FilePrefix:
      return build_file_prefix_query(searcher, fields, lowered_query, settings.file_content_search,
                                     file_kinds_query(fields), settings.any_words, synonyms);
    case SearchMode::FilePrefixOneLetter:
      // File contents are left out for a single byte, whatever the setting says.
      clauses = build_file_prefix_query(searcher, fields, lowered_query, false, file_kinds_query(fields),
                                        settings.any_words, synonyms);
      clauses.emplace_back(Occur::Should, boost(term(fields.first_letter, lowered_query), 100.0f));
      return clauses;
    case SearchMode::Full: break;
  }

  const bool exclude_files = settings.prefix_mode || settings.files_off;
  if (exclude_files) clauses.emplace_back(Occur::MustNot, file_kinds_query(fields));
  clauses.emplace_back(Occur::Should, boost(term(fields.query, typed_query), 500000.0f));
  clauses.emplace_back(Occur::Should, boost(term(fields.auto_trigger, typed_query), 1000.0f));
  clauses.emplace_back(Occur::Should, build_abbrev_clause(searcher, fields.abbrev, lowered_query));
  clauses.emplace_back(Occur::Should, boost(starts_with(fields.name_raw, lowered_query), 10.0f));
  clauses.emplace_back(Occur::Should, boost(term(fields.name_raw, lowered_query), 1.0f));
  clauses.emplace_back(Occur::Should, boost(starts_with(fields.words, lowered_query), 2.0f));
  // The remaining clauses are left out when files are excluded, so the name tokens are not
  // expanded for them.
  if (exclude_files) return clauses;

  // Every word must begin some name token, in any order.
  const auto words = query_words(lowered_query);
  std::vector<Clause> per_word;
  for (const auto& word : words) {
    const auto expansions = expand_prefix_terms(searcher, fields.name_tokens, word);
    if (expansions.empty()) {
      // One word without a matching token drops the whole clause, including the words already
      // handled: "mail apx" gets none even if "mail" is a token. Otherwise items would be rewarded
      // for only part of the query.
      per_word.clear();
      break;
    }
    std::vector<Clause> any_of;
    for (const auto& e : expansions) any_of.emplace_back(Occur::Should, term(fields.name_tokens, e));
    // Must across the words, Should within one: "app st" needs a token beginning with "app" and
    // one beginning with "st", which "App Store" has.
    per_word.emplace_back(Occur::Must, boolean(std::move(any_of)));
  }
  if (!per_word.empty()) clauses.emplace_back(Occur::Should, boost(boolean(std::move(per_word)), 20.0f));

  if (settings.file_content_search) {
    if (auto content = build_content_query(searcher, lowered_query, fields, settings.any_words, synonyms)) {
      // Far below the 2.0 of the file-prefix search, so that a content match adds little beside
      // the name clauses.
      clauses.emplace_back(Occur::Should, boost(std::move(content), 0.05f));
    }
  }
  return clauses;
}

void warm_item_searcher(const sorvane::Searcher& searcher) {
  const items::SearchFields fields = items::resolve_search_fields(searcher.schema());
  // These are the fields build_item_query reads outside the content query. A field newly used
  // there belongs here too, or the first keystroke after a reload has to open it.
  const sorvane::Field read_first[] = {fields.first_letter, fields.kind,     fields.auto_trigger, fields.query,
                                       fields.abbrev,       fields.name_raw, fields.words,        fields.name_tokens};
  for (const auto& segment : searcher.segment_readers()) {
    for (const sorvane::Field field : read_first) (void)segment->segment_inverted_index(field);
    (void)tweak_columns(*segment);
  }
}

}  // namespace search

/*
 * Turns the text typed so far into one query tree over two fields holding the same file text, one
 * stemmed and one with exact words. The text loses its apostrophes, passes a length gate and is
 * split by each field's analyzer; the state of its last word then decides whether that word is
 * matched as a prefix, left out or matched whole. From these tokens a stemmed part with synonym
 * alternatives and an exact part with abbreviation variants are built separately. Either part is
 * enough for a match, and the exact one is boosted. The analyzers are kept per thread, so building
 * a query takes no lock here.
 */
#include "search/content_query.h"

#include <unicode/utf8.h>

#include <optional>
#include <utility>
#include <vector>

#include "search/query_words.h"
#include "sorvane/sorvane.h"

namespace search {
namespace {

using sorvane::BooleanQuery;
using sorvane::Occur;
using sorvane::Query;
using sorvane::Term;

// Applies to each analyzer's tokens separately; words beyond the eighth token do not restrict the
// search.
constexpr size_t kMaxTokens = 8;
constexpr size_t kMaxWordsForAlternatives = 8;
// Includes the phrase as typed, so at most eleven variants come from alternatives.
constexpr size_t kMaxContentVariants = 12;

// The analyzers of "content" and "content_exact" this thread obtained.
struct AnalyzerCache {
  std::optional<sorvane::Analyzer> content;
  std::optional<sorvane::Analyzer> exact;
};

// On failure the slot stays empty, which is what makes the next call try again.
bool fill(std::optional<sorvane::Analyzer>& slot, const sorvane::Index& index, sorvane::Field field) {
  if (slot) return true;
  auto analyzer = sorvane::get_field_entry_tokenizer(index.schema(), index.tokenizers(), field);
  if (!analyzer) return false;
  slot.emplace(std::move(*analyzer));
  return true;
}

Words first_tokens(sorvane::Analyzer& analyzer, std::string_view text) {
  Words out;
  auto& stream = analyzer.token_stream(text);
  while (out.size() < kMaxTokens && stream.advance()) out.push_back(stream.token().text);
  return out;
}

// Counts the bytes that do not continue a UTF-8 sequence, so a two-byte "é" counts as one
// character.
size_t char_count(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// The text must not be empty, since U8_PREV reads the byte before the end; the caller has found a
// token by then. A malformed ending gives U+FFFD.
char32_t last_code_point(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t i = static_cast<int32_t>(text.size());
  UChar32 c = 0;
  U8_PREV(bytes, 0, i, c);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

std::string without_apostrophes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') continue;
    // The typographic apostrophe takes three bytes in UTF-8: two are skipped here and the third by
    // the loop's own step.
    if (text.compare(i, 3, "\xE2\x80\x99") == 0) {
      i += 2;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// The list must not be empty; callers check its size or have ruled that out.
Words without_last(const Words& words) { return Words(words.begin(), words.end() - 1); }

QueryPtr term_query(sorvane::Field field, std::string_view text) {
  return std::make_unique<sorvane::TermQuery>(Term::from_field_text(field, text), sorvane::RecordOption::Basic);
}

QueryPtr prefix_query(sorvane::Field field, std::string_view text) {
  return std::make_unique<sorvane::FuzzyTermQuery>(Term::from_field_text(field, text), 0, true, true);
}

std::vector<Term> terms_of(sorvane::Field field, const Words& words) {
  std::vector<Term> terms;
  for (const auto& w : words) terms.push_back(Term::from_field_text(field, w));
  return terms;
}

QueryPtr phrase_query(sorvane::Field field, const Words& words) {
  return std::make_unique<sorvane::PhraseQuery>(terms_of(field, words));
}

// The length is passed in rather than taken from the words, so that the variants of one phrase can
// share a single count.
QueryPtr phrase_prefix_query(sorvane::Field field, const Words& words, size_t characters) {
  auto query = std::make_unique<sorvane::PhrasePrefixQuery>(terms_of(field, words));
  query->set_max_expansions(max_expansions_for(characters));
  return query;
}

// A Boolean query with the minimum of Should matches set as every query of
// the search sets it: 1 when it has clauses and all are Should, else 0.
QueryPtr boolean_query(std::vector<BooleanQuery::Subquery> clauses) {
  bool all_should = !clauses.empty();
  for (const auto& [occur, q] : clauses) all_should = all_should && occur == Occur::Should;
  return std::make_unique<BooleanQuery>(std::move(clauses), all_should ? 1 : 0);
}

QueryPtr should_of(std::vector<QueryPtr> queries) {
  std::vector<BooleanQuery::Subquery> clauses;
  for (auto& q : queries) clauses.emplace_back(Occur::Should, std::move(q));
  return boolean_query(std::move(clauses));
}

// The base query alone, or the Should of it and the term of the first one
// or two alternatives of the word.
QueryPtr with_alternatives(QueryPtr base, const Words* alternatives, sorvane::Field field) {
  // A null pointer means the word has no alternatives, and the query then stays a plain one
  // without a Should around it.
  if (!alternatives) return base;
  std::vector<QueryPtr> queries;
  queries.push_back(std::move(base));
  for (size_t i = 0; i < alternatives->size() && i < 2; ++i) queries.push_back(term_query(field, (*alternatives)[i]));
  return should_of(std::move(queries));
}

}  // namespace

uint32_t max_expansions_for(size_t characters) {
  if (characters < 2) return 1500;
  if (characters == 2) return 700;
  if (characters == 3) return 300;
  return 100;
}

std::unique_ptr<Query> build_content_query(const sorvane::Searcher& searcher, std::string_view lowered_query,
                                           const items::SearchFields& fields, bool any_words,
                                           const SynonymTable* synonyms) {
  const SynonymTable& table = synonyms ? *synonyms : synonym_table();
  const std::string text = without_apostrophes(lowered_query);
  // The length is in bytes and is taken after the apostrophes are gone, so "u'k" is judged as "uk"
  // and passes because it has expansions.
  if (text.size() <= 2 && !abbreviation_expansions(lower_case(text))) return nullptr;
  // Counted from the text and not from the tokens, which stop at eight, so that a ninth word is
  // noticed and switches the alternatives off.
  const size_t word_count = query_words(text).size();

  // A filled slot is not replaced, so the analyzers first obtained also serve this thread's later
  // calls, whichever searcher they pass.
  thread_local AnalyzerCache cache;
  const sorvane::Index& index = searcher.index();
  const bool have_content = fill(cache.content, index, fields.content);
  const bool have_exact = fill(cache.exact, index, fields.content_exact);
  if (!have_content || !have_exact) return nullptr;
  const Words stemmed = first_tokens(*cache.content, text);
  const Words exact = first_tokens(*cache.exact, text);

  bool any_long = false;
  for (const auto& s : stemmed) any_long = any_long || s.size() > 1;
  if (!any_long) return nullptr;
  // The last word is in one of three states: "report " is complete, "report q" has a short tail
  // and "report re" an open one. The exact tokens decide this for both parts, because the stemmed
  // list may have lost its last word as a stop word.
  const bool complete = !is_alphanumeric(last_code_point(text));
  const bool short_tail = !complete && (exact.empty() || char_count(exact.back()) < 2);
  const bool open_tail = !complete && !short_tail;
  const bool alternatives_allowed = word_count <= kMaxWordsForAlternatives;
  auto alternatives_of = [&](std::string_view word) {
    return alternatives_allowed ? synonyms_of(table, word) : nullptr;
  };
  const sorvane::Field content = fields.content;
  const sorvane::Field content_exact = fields.content_exact;

  // The stemmed part, over "content".
  QueryPtr stemmed_part;
  if (any_words) {
    // A short tail is dropped only when another word remains, so the list never becomes empty.
    const Words kept = short_tail && stemmed.size() >= 2 ? without_last(stemmed) : stemmed;
    std::vector<BooleanQuery::Subquery> clauses;
    for (size_t i = 0; i < kept.size(); ++i) {
      // After a short tail is dropped, open_tail is false, so the word before it is matched whole.
      const bool open = i + 1 == kept.size() && open_tail;
      QueryPtr base = open ? prefix_query(content, kept[i]) : term_query(content, kept[i]);
      clauses.emplace_back(Occur::Must, with_alternatives(std::move(base), alternatives_of(kept[i]), content));
    }
    stemmed_part = boolean_query(std::move(clauses));
  } else if (stemmed.size() == 1) {
    const std::string& s = stemmed[0];
    // An open word of at most two bytes stays a whole term here: "uk" is a term, while "invoice"
    // becomes a prefix query on its stem.
    QueryPtr base = complete || s.size() <= 2 ? term_query(content, s) : prefix_query(content, s);
    stemmed_part = with_alternatives(std::move(base), alternatives_of(s), content);
  } else {
    // At least two stemmed words exist on this path, since none and one were handled above, so
    // dropping the last leaves one or more.
    const Words kept = short_tail ? without_last(stemmed) : stemmed;
    const size_t characters = char_count(kept.back());
    struct Variant {
      Words words;
      bool open;
    };
    std::vector<Variant> variants{{kept, open_tail}};
    for (size_t i = 0; i < kept.size() && variants.size() < kMaxContentVariants; ++i) {
      const Words* alternatives = alternatives_of(kept[i]);
      if (!alternatives) continue;
      for (size_t a = 0; a < alternatives->size() && a < 2 && variants.size() < kMaxContentVariants; ++a) {
        // One word is replaced at a time, never two together: "chapter 3 " gives chapter 3,
        // chapter iii and chapter three.
        Words words = kept;
        words[i] = (*alternatives)[a];
        // An alternative for the last word is a finished word, so that variant is closed.
        // Replacing an earlier word leaves the typed last word open.
        variants.push_back({std::move(words), i + 1 == kept.size() ? false : open_tail});
      }
    }
    std::vector<QueryPtr> queries;
    for (const auto& v : variants) {
      if (v.open) {
        // An open variant still ends in the typed last word, so the length computed once for kept
        // fits each of them.
        queries.push_back(phrase_prefix_query(content, v.words, characters));
      } else if (v.words.size() == 1) {
        queries.push_back(term_query(content, v.words[0]));
      } else {
        queries.push_back(phrase_query(content, v.words));
      }
    }
    stemmed_part = queries.size() == 1 ? std::move(queries[0]) : should_of(std::move(queries));
  }

  // The exact part, over "content_exact".
  const Words variant_source = short_tail && exact.size() >= 2 ? without_last(exact) : exact;
  const auto variants = phrase_variants(variant_source);
  // A lone exact word of at most two bytes without expansions gets no exact part, and the stemmed
  // part is returned by itself.
  const bool exact_exists = exact.size() >= 2 ||
                            (exact.size() == 1 && (exact[0].size() > 2 || abbreviation_expansions(exact[0]))) ||
                            !variants.empty();
  if (!exact_exists) return stemmed_part;

  const Words kept_exact = short_tail && exact.size() > 1 ? without_last(exact) : exact;
  QueryPtr base;
  if (any_words) {
    std::vector<BooleanQuery::Subquery> clauses;
    for (size_t i = 0; i < kept_exact.size(); ++i) {
      const std::string& k = kept_exact[i];
      if (i + 1 == kept_exact.size() && open_tail) {
        // A document with the finished word satisfies both clauses, one with just a longer word
        // only the prefix.
        std::vector<QueryPtr> either;
        either.push_back(prefix_query(content_exact, k));
        either.push_back(term_query(content_exact, k));
        clauses.emplace_back(Occur::Must, should_of(std::move(either)));
      } else {
        clauses.emplace_back(Occur::Must, term_query(content_exact, k));
      }
    }
    base = boolean_query(std::move(clauses));
  } else if (exact.size() == 1) {
    if (complete) {
      base = term_query(content_exact, exact[0]);
    } else {
      std::vector<QueryPtr> either;
      either.push_back(prefix_query(content_exact, exact[0]));
      either.push_back(term_query(content_exact, exact[0]));
      base = should_of(std::move(either));
    }
  } else if (open_tail) {
    std::vector<QueryPtr> either;
    either.push_back(phrase_prefix_query(content_exact, kept_exact, char_count(kept_exact.back())));
    either.push_back(phrase_query(content_exact, kept_exact));
    base = should_of(std::move(either));
  } else {
    // Dropping a short tail can leave one word, as "chapter 3" does, and that is asked for as a
    // term instead of a phrase.
    base = kept_exact.size() == 1 ? term_query(content_exact, kept_exact[0]) : phrase_query(content_exact, kept_exact);
  }

  QueryPtr exact_part;
  if (variants.empty()) {
    exact_part = std::move(base);
  } else {
    std::vector<QueryPtr> queries;
    queries.push_back(std::move(base));
    // With a short tail the unfinished word is already gone from the variants' source, so their
    // last word is matched whole, as after a blank.
    const bool closed = complete || short_tail;
    for (const auto& v : variants) {
      if (any_words) {
        std::vector<BooleanQuery::Subquery> clauses;
        // In this reading the expansions are whole terms even while the word is open: "uk" asks
        // for both great and britain. The phrase reading below lets the last word of an open
        // variant be a prefix.
        for (const auto& w : v) clauses.emplace_back(Occur::Must, term_query(content_exact, w));
        queries.push_back(boolean_query(std::move(clauses)));
      } else if (v.size() == 1) {
        queries.push_back(closed ? term_query(content_exact, v[0]) : prefix_query(content_exact, v[0]));
      } else {
        queries.push_back(closed ? phrase_query(content_exact, v)
                                 : phrase_prefix_query(content_exact, v, char_count(v.back())));
      }
    }
    exact_part = should_of(std::move(queries));
  }

  std::vector<QueryPtr> both;
  both.push_back(std::move(stemmed_part));
  // The factor applies to the exact part as a whole, so its base and its abbreviation variants are
  // raised alike over the stemmed part.
  both.push_back(std::make_unique<sorvane::BoostQuery>(std::move(exact_part), 2.0f));
  return should_of(std::move(both));
}

}  // namespace search

/*
 * Tests how text is split into words, which query those words become, and the lower-case mapping.
 * Queries are compared by their debug text with ones built by hand, and dynamic_cast checks the
 * kind where that matters.
 */
#include "search/query_words.h"

#include <gtest/gtest.h>

#include "sorvane/sorvane.h"

namespace search {
namespace {

using sorvane::BooleanQuery;
using sorvane::FuzzyTermQuery;
using sorvane::Occur;
using sorvane::Term;

// The number is used only to build terms on both sides of a comparison; no index is opened.
constexpr sorvane::Field kField = 10;

std::string fuzzy_text(std::string_view word) {
  return FuzzyTermQuery(Term::from_field_text(kField, word), 1, true, false).debug_text();
}

TEST(QueryWords, SplitsAsTheSearchReadsWords) {
  // The invalid byte is followed by a separate literal because a hex escape takes in every hex
  // digit after it, and the "b" of "byte" is one.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"Hello-World", {"hello", "world"}},
      {"ÜBER", {"Über"}},       // ASCII capitals lower-cased, the rest kept
      {"½ cup", {"½", "cup"}},  // numeric outside ASCII is a word
      {"a©b", {"a", "b"}},      // © is no letter or digit
      {"  tab\there\u00a0nbsp ", {"tab", "here", "nbsp"}},
      {"日本語 text", {"日本語", "text"}},
      {"?!., ;", {}},
      {"", {}},
      {std::string("bad\xff"
                   "byte"),
       {"bad", "byte"}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(query_words(text), words) << text;
}

TEST(QueryWords, NormalizeQueryWords) {
  // Text without a word gives a null query, not one that matches nothing, so callers must check
  // for it.
  for (std::string_view none : {"", "?!  ...", "©"}) EXPECT_EQ(normalize_query_words(kField, none), nullptr) << none;

  auto one = normalize_query_words(kField, "  Safari ");
  ASSERT_NE(one, nullptr);
  EXPECT_NE(dynamic_cast<FuzzyTermQuery*>(one.get()), nullptr);  // not a Boolean query of one clause
  EXPECT_EQ(one->debug_text(), fuzzy_text("safari"));
  EXPECT_EQ(normalize_query_words(kField, "ÜBER")->debug_text(), fuzzy_text("Über"));

  auto two = normalize_query_words(kField, "Hello-World");
  std::vector<BooleanQuery::Subquery> clauses;
  clauses.emplace_back(Occur::Must, std::make_unique<FuzzyTermQuery>(Term::from_field_text(kField, "hello"), 1, true));
  clauses.emplace_back(Occur::Must, std::make_unique<FuzzyTermQuery>(Term::from_field_text(kField, "world"), 1, true));
  // The debug text follows the order of the clauses, so "hello" has to come before "world".
  EXPECT_EQ(two->debug_text(), BooleanQuery(std::move(clauses), 0).debug_text());
}

TEST(QueryWords, LongWordsAreMatchedExactly) {
  // 64 bytes are still fuzzy, because only a longer word is matched exactly.
  const std::string at_limit(kMaxFuzzyWordBytes, 'a');
  EXPECT_NE(dynamic_cast<FuzzyTermQuery*>(normalize_query_words(kField, at_limit).get()), nullptr);
  // A pasted base64 blob: one word of 256 KiB.
  const std::string blob(256 << 10, 'Q');
  // The limit applies to each word: "open" stays fuzzy while the blob beside it becomes an exact
  // term. The blob is all ASCII, so lower_case gives the same bytes as query_words does.
  auto exact = normalize_query_words(kField, "open " + blob);
  ASSERT_NE(exact, nullptr);
  std::vector<BooleanQuery::Subquery> clauses;
  clauses.emplace_back(Occur::Must, std::make_unique<FuzzyTermQuery>(Term::from_field_text(kField, "open"), 1, true));
  clauses.emplace_back(Occur::Must, std::make_unique<sorvane::TermQuery>(
                                        Term::from_field_text(kField, lower_case(blob)), sorvane::RecordOption::Basic));
  EXPECT_EQ(exact->debug_text(), BooleanQuery(std::move(clauses), 0).debug_text());
}

TEST(QueryWords, LowerCaseIsTheFullMapping) {
  EXPECT_EQ(lower_case("ÜBER StraẞE"), "über straße");
  // The two bytes of the capital become three: an "i" and a combining dot above.
  EXPECT_EQ(lower_case("İ"), "i̇");  // one capital, two code points
  EXPECT_EQ(lower_case("abc 123"), "abc 123");
}

}  // namespace
}  // namespace search

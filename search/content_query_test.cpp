#include "search/content_query.h"

#include <gtest/gtest.h>

#include <thread>

#include "search/search_test_support.h"

namespace search {
namespace {

using namespace test_support;

class ContentQueryTest : public SearchIndexTest {
 protected:
  // The number words of the cases: 3 has two alternatives.
  const SynonymTable synonyms_ = build_synonym_table("3\tiii,three\n");

  std::string built(std::string_view lowered, bool any_words) {
    return text_of(build_content_query(*searcher(), lowered, f(), any_words, &synonyms_));
  }
  // The whole query: the stemmed part, or Should stemmed and exact x2.
  static std::string both(QueryPtr stemmed, QueryPtr exact) {
    return text_of(should_q(std::move(stemmed), boost_q(std::move(exact), 2.0f)));
  }
  Field c() const { return f().content; }
  Field x() const { return f().content_exact; }
};

TEST_F(ContentQueryTest, GateOnShortTextsAndStopWords) {
  EXPECT_EQ(built("ab", true), "(none)");  // not an abbreviation
  EXPECT_EQ(built("a", false), "(none)");
  EXPECT_EQ(built("the", true), "(none)");   // only a stop word
  EXPECT_EQ(built("x y ", true), "(none)");  // only single characters
  EXPECT_EQ(built("?!", true), "(none)");
  EXPECT_EQ(built("", true), "(none)");
  // 'uk' is a key of the abbreviation map: its expansions become variants
  // of the exact part.
  EXPECT_EQ(built("uk", true),
            both(must_q(prefix_q(c(), "uk")), should_q(must_q(should_q(prefix_q(x(), "uk"), term_q(x(), "uk"))),
                                                       must_q(term_q(x(), "great"), term_q(x(), "britain")),
                                                       must_q(term_q(x(), "united"), term_q(x(), "kingdom")))));
  // Read as a phrase the two-byte word is a plain term, not a prefix; the
  // open variants are phrase prefixes.
  EXPECT_EQ(built("uk", false), both(term_q(c(), "uk"), should_q(should_q(prefix_q(x(), "uk"), term_q(x(), "uk")),
                                                                 phrase_prefix_q(x(), {"great", "britain"}, 100),
                                                                 phrase_prefix_q(x(), {"united", "kingdom"}, 100))));
  // Apostrophes go before the gate: "u'k" is "uk".
  EXPECT_EQ(built("u\xE2\x80\x99k", false), built("uk", false));
}

TEST_F(ContentQueryTest, AnyWords) {
  // The open last word is a prefix; after a blank it must match exactly.
  EXPECT_EQ(built("invoice 2024", true),
            both(must_q(term_q(c(), "invoic"), prefix_q(c(), "2024")),
                 must_q(term_q(x(), "invoice"), should_q(prefix_q(x(), "2024"), term_q(x(), "2024")))));
  EXPECT_EQ(built("invoice 2024 ", true), both(must_q(term_q(c(), "invoic"), term_q(c(), "2024")),
                                               must_q(term_q(x(), "invoice"), term_q(x(), "2024"))));
  // A one-character last word is left out.
  EXPECT_EQ(built("annual report q", true), both(must_q(term_q(c(), "annual"), term_q(c(), "report")),
                                                 must_q(term_q(x(), "annual"), term_q(x(), "report"))));
  // Alternatives of a word: Should the word and its first two alternatives.
  EXPECT_EQ(built("chapter 3 ", true),
            both(must_q(term_q(c(), "chapter"), should_q(term_q(c(), "3"), term_q(c(), "iii"), term_q(c(), "three"))),
                 must_q(term_q(x(), "chapter"), term_q(x(), "3"))));
  // A known abbreviation widens the exact part with its expansions.
  EXPECT_EQ(built("nyc pizza ", true),
            both(must_q(term_q(c(), "nyc"), term_q(c(), "pizza")),
                 should_q(must_q(term_q(x(), "nyc"), term_q(x(), "pizza")),
                          must_q(term_q(x(), "new"), term_q(x(), "york"), term_q(x(), "pizza")),
                          must_q(term_q(x(), "new"), term_q(x(), "york"), term_q(x(), "city"), term_q(x(), "pizza")))));
}

TEST_F(ContentQueryTest, PhraseReading) {
  EXPECT_EQ(built("annual report q", false),
            both(phrase_q(c(), {"annual", "report"}), phrase_q(x(), {"annual", "report"})));
  // Three variants: 3 and its two alternatives, all exact.
  EXPECT_EQ(built("chapter 3 ", false),
            both(should_q(phrase_q(c(), {"chapter", "3"}), phrase_q(c(), {"chapter", "iii"}),
                          phrase_q(c(), {"chapter", "three"})),
                 phrase_q(x(), {"chapter", "3"})));
  // '3' is a short tail: only the stem of chapter is left.
  EXPECT_EQ(built("chapter 3", false), both(term_q(c(), "chapter"), term_q(x(), "chapter")));
  // An open single word is a prefix.
  EXPECT_EQ(built("invoice", false),
            both(prefix_q(c(), "invoic"), should_q(prefix_q(x(), "invoice"), term_q(x(), "invoice"))));
  // The open last word of 2, 3 and 4 characters.
  const std::vector<std::pair<std::string, uint32_t>> open = {{"re", 700}, {"rep", 300}, {"repo", 100}};
  for (const auto& [word, limit] : open) {
    EXPECT_EQ(built("annual " + word, false),
              both(phrase_prefix_q(c(), {"annual", word}, limit),
                   should_q(phrase_prefix_q(x(), {"annual", word}, limit), phrase_q(x(), {"annual", word}))))
        << word;
  }
  // The stemmed words end in a one-character word (the stop word is gone):
  // 1500; the exact words end in 'the': 300.
  EXPECT_EQ(built("annual x the", false),
            both(phrase_prefix_q(c(), {"annual", "x"}, 1500),
                 should_q(phrase_prefix_q(x(), {"annual", "x", "the"}, 300), phrase_q(x(), {"annual", "x", "the"}))));
  // An alternative of an inner word keeps the open flag; of the last word
  // it is exact.
  EXPECT_EQ(built("3 chapters", false),
            both(should_q(phrase_prefix_q(c(), {"3", "chapter"}, 100), phrase_prefix_q(c(), {"iii", "chapter"}, 100),
                          phrase_prefix_q(c(), {"three", "chapter"}, 100)),
                 should_q(phrase_prefix_q(x(), {"3", "chapters"}, 100), phrase_q(x(), {"3", "chapters"}))));
}

TEST_F(ContentQueryTest, NineWordsGetNoAlternativesAndEightTokensAreRead) {
  const Words eight = {"chapter", "3", "x", "y", "z", "w", "v", "u"};
  EXPECT_EQ(built("chapter 3 x y z w v u ", false),
            both(should_q(phrase_q(c(), eight), phrase_q(c(), {"chapter", "iii", "x", "y", "z", "w", "v", "u"}),
                          phrase_q(c(), {"chapter", "three", "x", "y", "z", "w", "v", "u"})),
                 phrase_q(x(), eight)));
  EXPECT_EQ(built("chapter 3 x y z w v u t ", false), both(phrase_q(c(), eight), phrase_q(x(), eight)));
}

TEST_F(ContentQueryTest, TheShippedTableIsTheDefault) {
  auto with_default = build_content_query(*searcher(), "zero ", f(), true);
  const auto* alternatives = synonyms_of(synonym_table(), "zero");
  ASSERT_NE(alternatives, nullptr);
  EXPECT_EQ(
      text_of(with_default),
      both(must_q(should_q(term_q(c(), "zero"), term_q(c(), (*alternatives)[0]), term_q(c(), (*alternatives)[1]))),
           must_q(term_q(x(), "zero"))));
}

TEST_F(ContentQueryTest, AFailedAnalyzerLookupIsRetried) {
  // An index of the item schema whose registry lacks the item analyzers.
  auto dir = sorvane::create_temp_mmap_directory();
  ASSERT_TRUE(dir);
  sorvane::IndexBuilder builder;
  builder.schema = items::build_item_schema();
  auto bare =
      sorvane::create_index_in_dir(std::move(builder), std::make_unique<sorvane::MmapDirectory>(std::move(*dir)));
  ASSERT_TRUE(bare);
  auto bare_reader = sorvane::IndexReader::open(*bare);
  ASSERT_TRUE(bare_reader);
  // A thread of its own, so that its analyzer cache starts empty.
  std::string first, second;
  std::thread([&] {
    first = text_of(build_content_query(*bare_reader->searcher(), "invoice ", f(), true, &synonyms_));
    second = text_of(build_content_query(*searcher(), "invoice ", f(), true, &synonyms_));
  }).join();
  EXPECT_EQ(first, "(none)");
  EXPECT_EQ(second, built("invoice ", true));
}

TEST(MaxExpansions, FallsWithTheWordLength) {
  const std::vector<std::pair<size_t, uint32_t>> cases = {{0, 1500}, {1, 1500}, {2, 700},
                                                          {3, 300},  {4, 100},  {20, 100}};
  for (const auto& [characters, limit] : cases) EXPECT_EQ(max_expansions_for(characters), limit) << characters;
}

}  // namespace
}  // namespace search

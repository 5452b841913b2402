/*
 * Checks word splitting, the irregular forms, the abbreviation maps and the phrase rewriting
 * against the program's own word lists and table, and that racing first users share one set of
 * maps. Several expected lists follow the table's row order, so a new or moved row can change
 * them, and the row count is tested too.
 */
#include "search/word_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "items/items.h"

namespace search {
namespace {

// Takes a copy to sort, as the order inside a list of irregular forms carries no meaning.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(WordData, ExactWordsAreLowerCasedRunsOfLettersAndDigits) {
  EXPECT_EQ(exact_words("New-York  CITY, 2024!"), (Words{"new", "york", "city", "2024"}));
  EXPECT_EQ(exact_words("  ...  "), Words{});
}

TEST(WordData, IrregularFormsByStem) {
  const auto& map = irregular_forms_by_stem();
  ASSERT_TRUE(map.contains("go"));
  EXPECT_EQ(sorted(map.at("go")), (Words{"go", "gone", "went"}));
  ASSERT_TRUE(map.contains("citi"));
  // The key is the stem "citi", while the list holds whole written words.
  EXPECT_EQ(sorted(map.at("citi")), (Words{"cities", "city"}));
  // less -> least: both under the stem of least.
  ASSERT_TRUE(map.contains("least"));
  EXPECT_EQ(sorted(map.at("least")), (Words{"least", "less"}));
}

TEST(WordData, AbbreviationMaps) {
  EXPECT_EQ(abbreviation_table().size(), 89u);
  ASSERT_NE(abbreviation_expansions("nyc"), nullptr);
  EXPECT_EQ(*abbreviation_expansions("nyc"), (std::vector<Words>{{"new", "york", "city"}, {"new", "york"}}));
  EXPECT_EQ(*abbreviation_expansions("cant"), (std::vector<Words>{{"can", "not"}, {"cannot"}}));
  // "new" begins several expansions but is no abbreviation itself, so it is a key of heads and not
  // of expansions.
  EXPECT_EQ(abbreviation_expansions("new"), nullptr);
  EXPECT_EQ(abbreviation_expansions("ab"), nullptr);

  ASSERT_NE(expansion_heads("new"), nullptr);
  // The three-word expansion leads; the two-word ones keep their table order, nyc before nola
  // before nz.
  EXPECT_EQ(*expansion_heads("new"), (std::vector<ExpansionHead>{{{"new", "york", "city"}, "nyc"},
                                                                 {{"new", "york"}, "nyc"},
                                                                 {{"new", "orleans"}, "nola"},
                                                                 {{"new", "zealand"}, "nz"}}));
  // The longest expansion first, whatever its row.
  ASSERT_NE(expansion_heads("united"), nullptr);
  EXPECT_EQ(expansion_heads("united")->front(), (ExpansionHead{{"united", "states", "of", "america"}, "usa"}));

  const std::vector<std::pair<std::string, Words>> links = {
      {"nyc", {"new york city", "new york"}}, {"new york", {"nyc"}},        {"cannot", {"cant"}}, {"can not", {"cant"}},
      {"the netherlands", {"holland"}},       {"tuesday", {"tue", "tues"}},
  };
  for (const auto& [key, expected] : links) {
    ASSERT_NE(abbreviation_links(key), nullptr) << key;
    EXPECT_EQ(*abbreviation_links(key), expected) << key;
  }
}

TEST(WordData, PhraseVariants) {
  const std::vector<std::pair<Words, std::vector<Words>>> cases = {
      {{"nyc", "pizza"}, {{"new", "york", "pizza"}, {"new", "york", "city", "pizza"}}},
      {{"new", "york", "pizza"}, {{"nyc", "pizza"}}},
      {{"i", "dont", "know"}, {{"i", "do", "not", "know"}}},
      {{"plain", "words"}, {}},
      {{}, {}},
  };
  for (const auto& [tokens, expected] : cases) EXPECT_EQ(phrase_variants(tokens), expected) << tokens.size();

  // 80 possible rewritings: the first 8 found, all distinct.
  const auto many = phrase_variants({"theyd", "youd", "hes", "shes"});
  // Each word can stay or take either of two expansions: 3 x 3 x 3 x 3 = 81 lists, less the
  // unchanged one.
  EXPECT_EQ(many.size(), 8u);
  // The second expansion of each word is tried first, hence "had" and "has" throughout.
  EXPECT_EQ(many.front(), (Words{"they", "had", "you", "had", "he", "has", "she", "has"}));
  for (size_t i = 0; i < many.size(); ++i) {
    for (size_t j = i + 1; j < many.size(); ++j) EXPECT_NE(many[i], many[j]);
  }
}

TEST(WordData, PhraseVariantsDiscardStatesOverSixteenWords) {
  // Each "usa" may become four words: 4 x 4 = 16 words is kept, 5 x 4 = 20
  // (or any state over 16) is not.
  const Words four(4, "usa");
  for (const auto& v : phrase_variants(four)) EXPECT_LE(v.size(), 16u);
  EXPECT_FALSE(phrase_variants(four).empty());
  const Words fifteen_and_nyc = [] {
    // "x" is not in the table, so these words stay as they are and only "nyc" can change the
    // length.
    Words w(15, "x");
    w.push_back("nyc");
    return w;
  }();
  // 15 + 3 and 15 + 2 words are both over 16: no variant survives.
  EXPECT_EQ(phrase_variants(fifteen_and_nyc), std::vector<Words>{});
  Words fourteen_and_nyc(14, "x");
  fourteen_and_nyc.push_back("nyc");
  // 14 + 2 = 16 survives, 14 + 3 = 17 does not.
  const auto kept = phrase_variants(fourteen_and_nyc);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].size(), 16u);
}

TEST(WordData, ConcurrentFirstUseBuildsEachMapOnce) {
  std::vector<std::thread> threads;
  std::vector<const void*> maps(8), forms(8);
  for (size_t i = 0; i < maps.size(); ++i) {
    threads.emplace_back([&, i] {
      // Half the threads come in through one look-up, half through another.
      if (i % 2) {
        (void)abbreviation_links("nyc");
      } else {
        (void)expansion_heads("new");
      }
      // Taken after the look-up above, so the maps may already have been built through either one;
      // the addresses must agree all the same.
      maps[i] = &abbreviation_maps();
      forms[i] = &irregular_forms_by_stem();
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < maps.size(); ++i) {
    EXPECT_EQ(maps[i], maps[0]);
    EXPECT_EQ(forms[i], forms[0]);
  }
}

}  // namespace
}  // namespace search

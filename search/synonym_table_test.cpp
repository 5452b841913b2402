/*
 * Checks the synonym parser on a small text made of edge cases, then the table built from the
 * shipped source, then its first use from several threads. Expected words are stems, such as
 * "vehicl" and "empti", because keys and synonyms are both stemmed.
 */
#include "search/synonym_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace search {
namespace {

TEST(SynonymTable, BuildsFromSourceText) {
  const auto table = build_synonym_table(
      "Running\trun,jogging, sprint ,dash,race,rush\r\n"  // key analysed; "run" equals the key; cut to 4
      "the\tarticle\n"                                    // a stop-word key: skipped
      "cars\tauto,car,auto,vehicle\n"                     // "car" equals the key; the repeat dropped
      "car\tmotorcar\n"                                   // same key after analysis: appended in line order
      "3.14159\tpi\n"                                     // the key is the first token, "3"
      "empty\tthe,,  \n"                                  // nothing left: no entry
      "went\tgone\n"                                      // both sides go: no entry
      "\n"
      "notab\n");
  // "car" collects words from two lines: "auto" and "vehicl" from "cars", then "motorcar".
  const std::vector<std::pair<std::string, Words>> expected = {
      {"run", {"jog", "sprint", "dash", "race"}},
      {"car", {"auto", "vehicl", "motorcar"}},
      {"3", {"pi"}},
  };
  // The size check catches entries that should have been erased, such as "went" and "notab", which
  // no later line looks up.
  EXPECT_EQ(table.size(), expected.size());
  for (const auto& [key, words] : expected) {
    ASSERT_NE(synonyms_of(table, key), nullptr) << key;
    EXPECT_EQ(*synonyms_of(table, key), words) << key;
  }
  EXPECT_EQ(synonyms_of(table, "the"), nullptr);
  EXPECT_EQ(synonyms_of(table, "empty"), nullptr);
}

TEST(SynonymTable, ShippedSourceStartsWithTheNumbersAndHoldsTheFixedRows) {
  const std::string_view source = synonym_source();
  EXPECT_TRUE(source.starts_with("0\tzero\n1\ti,one\n2\tii,two\n3\tiii,three\n"));
  for (std::string_view row :
       {"\n20\txx,twenty\n", "\n25\txxv\n", "\n3.14159\tpi\n", "\nabove\tatop,beyond,high,higher\n",
        "\nzero\t0,empty,none,nothing\n", "\nzone\tarea,district\n"}) {
    EXPECT_NE(source.find(row), std::string_view::npos) << row;
  }
  size_t lines = 0;
  // Counts newline characters, so a last line without one would not be included.
  for (char c : source) lines += c == '\n';
  EXPECT_EQ(lines, 4398u);

  const auto& table = synonym_table();
  const std::vector<std::pair<std::string, Words>> rows = {
      {"0", {"zero"}},
      {"2", {"ii", "two"}},
      {"3", {"iii", "three", "pi"}},  // "3.14159" adds to the key 3
      {"zero", {"0", "empti", "none", "noth"}},
      {"abov", {"atop", "beyond", "high"}},  // higher is high again
      {"zone", {"area", "district"}},
  };
  for (const auto& [key, words] : rows) {
    ASSERT_NE(synonyms_of(table, key), nullptr) << key;
    EXPECT_EQ(*synonyms_of(table, key), words) << key;
  }
  // The rows above are samples; this loop checks the build's rules on each entry: no empty list,
  // at most four words, and no word listed as its own synonym.
  for (const auto& [key, words] : table) {
    EXPECT_FALSE(words.empty()) << key;
    EXPECT_LE(words.size(), 4u) << key;
    EXPECT_EQ(std::find(words.begin(), words.end(), key), words.end()) << key;
  }
}

TEST(SynonymTable, ConcurrentFirstUseSeesOneTable) {
  std::vector<std::thread> threads;
  std::vector<const void*> seen(6);
  // Each thread writes its own element of a vector sized beforehand, so no lock is needed; the
  // joins come before the reads.
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &synonym_table(); });
  for (auto& t : threads) t.join();
  for (const void* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
}  // namespace search

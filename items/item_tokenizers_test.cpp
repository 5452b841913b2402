/*
 * Checks the terms, positions and offsets that both item analyzers produce, and that registration
 * reaches just the registry it is given. The analyze helper runs one text through an analyzer and
 * collects (text, position) pairs, which the tests compare whole, so a missing, extra or misplaced
 * token fails them.
 */
#include "items/item_tokenizers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sorvane/sorvane.h"

namespace items {
namespace {

using Terms = std::vector<std::pair<std::string, std::uint64_t>>;  // text, position

Terms analyze(sorvane::Analyzer analyzer, std::string_view text) {
  Terms out;
  analyzer.token_stream(text).process([&](const sorvane::Token& t) { out.emplace_back(t.text, t.position); });
  return out;
}

TEST(ItemTokenizers, StemmedEnTable) {
  // With the "s" added this is a 51-letter word; it must come out stemmed to 50 letters, not
  // dropped for its length.
  const std::string fifty(50, 'a');
  const std::vector<std::pair<std::string, Terms>> cases = {
      {"The very best movies", {{"good", 0}, {"movi", 1}}},
      {"the very quick fox", {{"quick", 0}, {"fox", 1}}},
      {"THE", {}},
      {"the so of to", {}},
      {"Cities", {{"citi", 0}}},
      {"city", {{"citi", 0}}},
      {"Went gone", {{"go", 0}, {"go", 1}}},
      {"mice", {{"mous", 0}}},
      {"better less", {{"good", 0}, {"least", 1}}},
      {"bettering", {{"better", 0}}},
      {fifty + "s", {{fifty, 0}}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(analyze(stemmed_en_analyzer(), text), expected) << text;
  }
}

TEST(ItemTokenizers, StemmedEnKeepsTokenizerOffsets) {
  auto analyzer = stemmed_en_analyzer();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> offsets;
  analyzer.token_stream("The very best movies").process([&](const sorvane::Token& t) {
    offsets.emplace_back(t.offset_from, t.offset_to);
  });
  // Offsets point into the text as typed, with the end exclusive: "best" covers 9 to 13 although
  // its term is "good", and "movies" covers 14 to 20 although "movi" is shorter.
  EXPECT_EQ(offsets, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{9, 13}, {14, 20}}));
  // A second text restarts the position counter.
  EXPECT_EQ(analyze(analyzer, "the movies"), (Terms{{"movi", 0}}));
}

TEST(ItemTokenizers, ExactEnKeepsEveryWordAsTyped) {
  EXPECT_EQ(analyze(exact_en_analyzer(), "The very best movies"),
            (Terms{{"the", 0}, {"very", 1}, {"best", 2}, {"movies", 3}}));
  // Sixty capitals show both rules at once: the word is lower-cased, and its length does not drop
  // it.
  const std::string long_word(60, 'X');
  EXPECT_EQ(analyze(exact_en_analyzer(), long_word), (Terms{{std::string(60, 'x'), 0}}));
}

TEST(ItemTokenizers, RegisteredOnTheItemRegistryOnly) {
  const auto item_registry = sorvane::TokenizerManager::with_defaults();
  // Starts with the same defaults but is never passed to register_item_tokenizers, so finding
  // "stemmed_en" in it would mean that registries share their entries.
  const auto folder_navigation_registry = sorvane::TokenizerManager::with_defaults();
  register_item_tokenizers(item_registry);
  auto stemmed = item_registry.get("stemmed_en");
  ASSERT_TRUE(stemmed.has_value());
  EXPECT_EQ(analyze(*stemmed, "movies"), (Terms{{"movi", 0}}));
  EXPECT_TRUE(item_registry.get("exact_en").has_value());
  EXPECT_TRUE(item_registry.get("default").has_value());
  EXPECT_FALSE(folder_navigation_registry.get("stemmed_en").has_value());
}

}  // namespace
}  // namespace items

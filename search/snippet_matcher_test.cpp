#include "search/snippet_matcher.h"

#include <gtest/gtest.h>

#include <random>

namespace search {
namespace {

using Match = SnippetMatcher::Match;

std::vector<Match> all_matches(const SnippetMatcher& matcher, std::string_view text) {
  std::vector<Match> out;
  matcher.for_each_match(text, [&out](const Match& m) {
    out.push_back(m);
    return true;
  });
  return out;
}

bool equal_at(std::string_view text, std::size_t at, std::string_view pattern) {
  if (text.size() - at < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char a = text[at + i], b = pattern[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Leftmost-longest by brute force: at each place, the longest pattern that
// begins there; the walk goes on after its end.
std::vector<Match> brute_force(const std::vector<std::string>& patterns, std::string_view text) {
  std::vector<Match> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::optional<Match> best;
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      if (equal_at(text, at, patterns[p]) && (!best || patterns[p].size() > best->end - best->start)) {
        best = Match{p, at, at + patterns[p].size()};
      }
    }
    if (!best) {
      ++at;
      continue;
    }
    out.push_back(*best);
    at = best->end;
  }
  return out;
}

TEST(SnippetMatcher, FindsLeftmostLongestMatchesFoldingOnlyAsciiLetters) {
  struct Case {
    std::vector<std::string> patterns;
    std::string text;
    std::vector<Match> expected;
  };
  const std::vector<Case> cases = {
      {{"apple"}, "xapple Apple APPLE", {{0, 1, 6}, {0, 7, 12}, {0, 13, 18}}},
      {{"new", "new york city"}, "New York City, new york", {{1, 0, 13}, {0, 15, 18}}},
      {{"ab", "abc", "bcd"}, "abcd", {{1, 0, 3}}},
      {{"a.b", "c+"}, "axb a.b c+ cc", {{0, 4, 7}, {1, 8, 10}}},
      // Only ASCII letters fold: no Kelvin sign for 'k', no 'É' for 'é'.
      {{"k", "\xC3\xA9t\xC3\xA9"}, "\xE2\x84\xAA K \xC3\x89T\xC3\x89 \xC3\xA9T\xC3\xA9", {{0, 4, 5}, {1, 12, 17}}},
      {{"z"}, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto matcher = SnippetMatcher::build(c.patterns);
    ASSERT_TRUE(matcher);
    EXPECT_EQ(all_matches(*matcher, c.text), c.expected);
  }
  // The Kelvin sign is not 'k', whatever else the pattern set holds.
  auto kelvin = SnippetMatcher::build({"k", "b"});
  EXPECT_EQ(all_matches(*kelvin, "\xE2\x84\xAA b"), (std::vector<Match>{{1, 4, 5}}));
  EXPECT_FALSE(SnippetMatcher::build({}));
  EXPECT_FALSE(SnippetMatcher::build({"a", ""}));

  // The walk stops when the visitor says so.
  auto matcher = SnippetMatcher::build({"a"});
  int seen = 0;
  matcher->for_each_match("aaaa", [&seen](const Match&) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);
}

TEST(SnippetMatcher, EqualsABruteForceSearchOnRandomInputs) {
  std::mt19937 random(20261215);
  // A small alphabet makes overlaps, shared prefixes and case pairs common;
  // with two-byte characters that share their first byte, the Kelvin sign
  // beside 'k', and a byte that is special in a regular expression.
  const std::vector<std::string> alphabet = {"a", "A", "b", "B", " ", "\xC3\xA9", "\xC3\x89", "k", "\xE2\x84\xAA", "."};
  auto word = [&](std::size_t max_units) {
    std::string out;
    const std::size_t units = 1 + random() % max_units;
    for (std::size_t i = 0; i < units; ++i) out += alphabet[random() % alphabet.size()];
    return out;
  };
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> patterns;
    const std::size_t count = 1 + random() % 6;
    for (std::size_t i = 0; i < count; ++i) {
      std::string p = word(4);
      for (char& c : p) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;  // stored lower-case
      if (std::find(patterns.begin(), patterns.end(), p) == patterns.end()) patterns.push_back(p);
    }
    const std::string text = word(40);
    auto matcher = SnippetMatcher::build(patterns);
    ASSERT_TRUE(matcher);
    std::string listed;
    for (const auto& p : patterns) listed += "'" + p + "' ";
    ASSERT_EQ(all_matches(*matcher, text), brute_force(patterns, text)) << "text '" << text << "' patterns " << listed;
  }
}

}  // namespace
}  // namespace search

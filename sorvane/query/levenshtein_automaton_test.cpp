/*
 * Checks the byte automata by comparing their verdicts with a plain edit-distance table, then by
 * fixed cases for edges that random strings seldom hit. Texts and keys are generated as code
 * points, since edits count characters, and encoded to UTF-8 just before they reach `build_dfa`
 * and `eval`. The state `eval` returns is then asked for a match, a distance or whether it is
 * still alive. The remaining tests cover malformed bytes, growth and the length limit, and the
 * shared builders under concurrent first use.
 */
#include "sorvane/query/levenshtein_automaton.h"
#include "sorvane-common/utf8_encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace sorvane {
namespace {

// Edit distance over code points; with transposition, the restricted form
// (an adjacent exchange is one edit, a transposed pair is not edited again).
uint32_t edit_distance(const std::u32string& a, const std::u32string& b, bool transposition) {
  // d[i][j] is the distance between the first i characters of `a` and the first j of `b`. The full
  // table is kept because the transposition step reads two rows back.
  std::vector<std::vector<uint32_t>> d(a.size() + 1, std::vector<uint32_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<uint32_t>(i);
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<uint32_t>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0u : 1u)});
      // For "ab" against "ba", d[2][2] is 2 from the three plain edits and drops to d[0][0] + 1 =
      // 1 here. Starting from d[i - 2][j - 2] is what keeps the form restricted: the exchanged
      // pair is already final, so nothing can be inserted between its two characters.
      if (transposition && i >= 2 && j >= 2 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

std::string utf8(const std::u32string& s) {
  std::string out;
  for (char32_t cp : s) append_utf8(out, cp);
  return out;
}

// Prefix mode tries the empty prefix too, so a text of at most k characters matches any key.
bool brute_match(const std::u32string& key, const std::u32string& text, uint32_t k, bool transposition, bool prefix) {
  if (!prefix) return edit_distance(key, text, transposition) <= k;
  for (size_t len = 0; len <= key.size(); ++len) {
    if (edit_distance(key.substr(0, len), text, transposition) <= k) return true;
  }
  return false;
}

// Lengths run from 0 to max_len inclusive, so empty texts and keys occur as well. `alphabet` must
// not be empty, because its size is the divisor.
std::u32string random_string(std::mt19937& rng, const std::u32string& alphabet, size_t max_len) {
  std::u32string out(rng() % (max_len + 1), U' ');
  for (char32_t& c : out) c = alphabet[rng() % alphabet.size()];
  return out;
}

// Every (distance, transposition, mode) over random texts and keys: the
// automaton accepts exactly the keys the table method accepts; a key whose
// walk reaches the sink has no accepted extension.
void check_against_brute_force(const std::u32string& alphabet, uint32_t seed) {
  // Raw generator draws reduced with % give the same cases for a seed on any standard library; the
  // standard distributions don't promise that.
  std::mt19937 rng(seed);
  for (uint8_t k = 0; k <= 2; ++k) {
    for (bool transposition : {false, true}) {
      const LevenshteinAutomatonBuilder builder(k, transposition);
      for (bool prefix : {false, true}) {
        for (int round = 0; round < 40; ++round) {
          const std::u32string text = random_string(rng, alphabet, 6);
          const auto dfa = builder.build_dfa(utf8(text), prefix);
          ASSERT_TRUE(dfa.has_value());
          for (int probe = 0; probe < 60; ++probe) {
            // Half the keys are the text with a few random edits.
            std::u32string key = random_string(rng, alphabet, 8);
            // Unrelated random keys are often far from the text. Zero to three edits put keys on
            // both sides of the limit for k from 0 to 2.
            if (probe % 2 == 0) {
              key = text;
              for (uint32_t e = rng() % 4; e > 0; --e) {
                // The position may equal key.size(), which lets an insertion append. The other
                // edits do nothing when their position is out of range, so a key can receive fewer
                // edits than `e` counts.
                const size_t at = key.empty() ? 0 : rng() % (key.size() + 1);
                switch (rng() % 4) {
                  case 0:
                    key.insert(key.begin() + static_cast<ptrdiff_t>(at), alphabet[rng() % alphabet.size()]);
                    break;
                  case 1:
                    if (at < key.size()) key.erase(at, 1);
                    break;
                  case 2:
                    if (at < key.size()) key[at] = alphabet[rng() % alphabet.size()];
                    break;
                  default:
                    if (at + 1 < key.size()) std::swap(key[at], key[at + 1]);
                    break;
                }
              }
            }
            const bool expected = brute_match(key, text, k, transposition, prefix);
            const auto state = dfa->eval(utf8(key));
            ASSERT_EQ(dfa->is_match(state), expected)
                << "k=" << int(k) << " transposition=" << transposition << " prefix=" << prefix
                << " text=" << utf8(text) << " key=" << utf8(key);
            // Distances are compared in whole-text mode only, because prefix mode keeps the
            // distance of the first matching prefix. With text "abc" and k = 1, the key "abc"
            // already matches at "ab" with distance 1 and stays there, although its full distance
            // is 0.
            if (!prefix && expected) {
              EXPECT_EQ(dfa->distance(state), LevenshteinDistance::exact_distance(
                                                  static_cast<uint8_t>(edit_distance(key, text, transposition))));
            }
            // Walk the key character by character: once in the sink, no
            // longer prefix (nor the key) matches.
            auto walk = dfa->start();
            for (size_t len = 1; len <= key.size(); ++len) {
              walk = dfa->eval(utf8(key.substr(0, len)));
              if (!dfa->can_match(walk)) {
                EXPECT_FALSE(expected) << utf8(text) << " / " << utf8(key);
                break;
              }
            }
          }
        }
      }
    }
  }
}

TEST(LevenshteinDfaTest, AgreesWithTheTableOnAsciiStrings) { check_against_brute_force(U"abc", 1); }

// One-, two-, three- and four-byte characters, some sharing lead bytes.
TEST(LevenshteinDfaTest, AgreesWithTheTableOnMultibyteStrings) {
  // The two-byte characters share the lead byte C3, and the three-byte ones share E2 82 and differ
  // in the last byte. This makes one character state branch inside a common byte prefix.
  check_against_brute_force(U"a\u00e9\u00e8\u20ac\u20ad\U0001D11E", 2);
}

TEST(LevenshteinDfaTest, FixedCases) {
  struct Case {
    const char* text;
    uint8_t k;
    bool transposition;
    bool prefix;
    const char* key;
    bool match;
  };
  // In the "caf\xc3\xa9" rows the accented letter is two bytes but one character, so replacing it
  // with "e" costs one edit. With an empty text, k = 0 and prefix mode, the start state already
  // matches.
  const Case cases[] = {
      {"abc", 1, false, false, "abc", true},
      {"abc", 1, false, false, "ab", true},
      {"abc", 1, false, false, "abd", true},
      {"abc", 1, false, false, "abcd", true},
      {"abc", 1, false, false, "xbd", false},
      {"abc", 1, false, false, "acb", false},
      {"abc", 1, true, false, "acb", true},
      {"abx", 1, false, true, "abcdef", true},
      {"abc", 0, false, true, "abcdef", true},
      {"abc", 0, false, true, "abdc", false},
      {"abc", 0, false, false, "abc", true},
      {"abc", 0, false, false, "abcd", false},
      {"", 1, false, false, "a", true},
      {"", 1, false, false, "ab", false},
      {"", 0, false, true, "anything", true},
      {"caf\xc3\xa9", 1, false, false, "cafe", true},
      {"caf\xc3\xa9", 1, false, false, "caf\xc3\xa9s", true},
  };
  for (const Case& c : cases) {
    const auto dfa = LevenshteinAutomatonBuilder(c.k, c.transposition).build_dfa(c.text, c.prefix);
    ASSERT_TRUE(dfa.has_value());
    EXPECT_EQ(dfa->is_match(dfa->eval(c.key)), c.match) << c.text << " ~" << int(c.k) << " " << c.key;
  }
}

TEST(LevenshteinDfaTest, SinkAndBytesThatAreNotUtf8) {
  const auto dfa = LevenshteinAutomatonBuilder(1, true).build_dfa("abc", false);
  ASSERT_TRUE(dfa.has_value());
  // The sink is state 0 and keeps every byte.
  EXPECT_FALSE(dfa->can_match(LevenshteinDfa::kSink));
  EXPECT_FALSE(dfa->is_match(LevenshteinDfa::kSink));
  for (int b = 0; b < 256; ++b) EXPECT_EQ(dfa->accept(LevenshteinDfa::kSink, static_cast<uint8_t>(b)), 0u);
  EXPECT_TRUE(dfa->can_match(dfa->eval("x")));
  // "x" can still stand for "a", but after "xy" no prefix of the text is within one edit, so the
  // walk is in the sink.
  EXPECT_EQ(dfa->eval("xy"), LevenshteinDfa::kSink);
  // "ab" + one foreign character matches; cut inside the character it does
  // not; a byte that starts no character, a stray or a missing
  // continuation byte leads to the sink.
  EXPECT_TRUE(dfa->is_match(dfa->eval("ab\xe2\x82\xac")));
  // "ab" alone is a match at distance 1, yet the bytes of an unfinished character move on to a
  // state that doesn't match. It stays alive because one more continuation byte completes the
  // character.
  EXPECT_FALSE(dfa->is_match(dfa->eval("ab\xe2\x82")));
  EXPECT_TRUE(dfa->can_match(dfa->eval("ab\xe2\x82")));
  for (const char* bad : {"ab\x80", "ab\xc0\xa1", "ab\xe2\x82x", "ab\xff"}) {
    EXPECT_EQ(dfa->eval(bad), LevenshteinDfa::kSink) << bad;
  }
  // After a prefix match every byte keeps the match.
  const auto prefix = LevenshteinAutomatonBuilder(0, false).build_dfa("ab", true);
  EXPECT_TRUE(prefix->is_match(prefix->eval("ab\xff\x80")));

  EXPECT_FALSE(LevenshteinAutomatonBuilder(1, false).build_dfa("a\xff", false).has_value());
}

// Many distinct three-byte characters: the states stay proportional to
// the text (each state singles out only the characters near its window).
TEST(LevenshteinDfaTest, GrowsLinearlyWithTheText) {
  const LevenshteinAutomatonBuilder builder(2, true);
  std::u32string text;
  for (char32_t i = 0; i < 600; ++i) text += static_cast<char32_t>(0x4E00 + i);
  const auto dfa = builder.build_dfa(utf8(text), false);
  ASSERT_TRUE(dfa);
  EXPECT_LT(dfa->num_states(), 600u * 100u);
  // Dropping one leading character is one edit. Dropping three makes the lengths differ by 3,
  // which is already beyond the distance of 2.
  EXPECT_TRUE(dfa->is_match(dfa->eval(utf8(text.substr(1)))));
  EXPECT_FALSE(dfa->is_match(dfa->eval(utf8(text.substr(3)))));
}

TEST(LevenshteinDfaTest, TextsOverTheCapAreRefused) {
  const LevenshteinAutomatonBuilder builder(2, true);
  // These 1024 characters take 2048 bytes, so accepting them shows that the limit counts
  // characters.
  std::u32string at_cap(kMaxLevenshteinTextChars, U'é');
  const auto dfa = builder.build_dfa(utf8(at_cap), true);
  ASSERT_TRUE(dfa);
  EXPECT_TRUE(dfa->is_match(dfa->eval(utf8(at_cap))));
  EXPECT_FALSE(builder.build_dfa(utf8(at_cap + U'é'), true).has_value());
  EXPECT_FALSE(builder.build_dfa(std::string(256 << 10, 'x'), false).has_value());
}

TEST(LevenshteinBuilderTableTest, OneBuilderPerPairUnderConcurrentFirstUse) {
  std::vector<const LevenshteinAutomatonBuilder*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // `seen` has its final size before the threads start and each thread writes its own element,
    // so no lock is needed; the joins come before the reads. The tests above construct their
    // builders directly, which leaves the shared slot unused until here.
    threads.emplace_back([&seen, i] { seen[i] = &levenshtein_builder(1, true); });
  }
  for (auto& t : threads) t.join();
  for (const auto* b : seen) EXPECT_EQ(b, seen[0]);
  EXPECT_EQ(seen[0]->max_distance(), 1);
  EXPECT_TRUE(seen[0]->transposition_cost_one());
  std::set<const LevenshteinAutomatonBuilder*> all;
  for (uint8_t d = 0; d <= 2; ++d) {
    for (bool t : {false, true}) all.insert(&levenshtein_builder(d, t));
  }
  // Three distances times two transposition rules give six separate builders.
  EXPECT_EQ(all.size(), 6u);
}

}  // namespace
}  // namespace sorvane

/*
 * Pins down the strings derived from item names, the recency score of a time stamp and a few text
 * helpers. Most tests walk a table of inputs and exact expected outputs, and the failure message
 * streams the input so that a broken row can be found. Non-ASCII letters, odd whitespace and
 * malformed bytes sit beside plain names because the functions differ mainly in how they treat
 * those. The tests share no state, and the clock is passed in except in the last recency check.
 */
#include "items/name_derivations.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace items {
namespace {

using List = std::vector<std::string>;

// Suffixes come longest first, each with one more leading word dropped, and the whole name is not
// among them, so one word gives an empty list. Words are rejoined with a single space whatever
// whitespace parted them. The nine-word row shows the limit of six: the list stops at "w7 w8 w9"
// and leaves out "w8 w9" and "w9".
TEST(NameDerivations, NameWordSuffixes) {
  const std::vector<std::pair<std::string, List>> cases = {
      {"adobe photoshop 2024 beta", {"photoshop 2024 beta", "2024 beta", "beta"}},
      {"safari", {}},
      {"", {}},
      {"   ", {}},
      {"a  b", {"b"}},
      {"\tone\u00a0two\u3000 three ", {"two three", "three"}},
      {"w1 w2 w3 w4 w5 w6 w7 w8 w9",
       {"w2 w3 w4 w5 w6 w7 w8 w9", "w3 w4 w5 w6 w7 w8 w9", "w4 w5 w6 w7 w8 w9", "w5 w6 w7 w8 w9", "w6 w7 w8 w9",
        "w7 w8 w9"}},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(name_word_suffixes(name), expected) << name;
}

// Pieces keep their case, and a lower-case letter after a digit starts a new one (Mp3 + tag). An
// empty list means the name does not fit the pattern: it starts in lower case, has a run of
// capitals, or holds a space or a non-ASCII letter. "Xcode" does fit, as a single piece.
TEST(NameDerivations, SplitCamelCase) {
  const std::vector<std::pair<std::string, List>> cases = {
      {"PhotoBooth", {"Photo", "Booth"}},
      {"TextEdit", {"Text", "Edit"}},
      {"Mp3tag", {"Mp3", "tag"}},
      {"1Password", {"1", "Password"}},
      {"Xcode", {"Xcode"}},
      {"iTunes", {}},
      {"VLC", {}},
      {"App Store", {}},
      {"Photo Booth", {}},
      {"PDFExpert", {}},
      {"", {}},
      {"Caf\u00e9Bar", {}},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(split_camel_case(name), expected) << name;
}

// Here runs of capitals are split and the pieces are lower-cased. A capital that has just begun a
// piece keeps the next capital with it: XMLParser breaks before M, not before L, and again before
// P. Unlike split_camel_case, a name without a break gives an empty list, not itself.
TEST(NameDerivations, SplitUpperRuns) {
  const std::vector<std::pair<std::string, List>> cases = {
      {"TextEdit", {"text", "edit"}},
      {"iTunes", {"i", "tunes"}},
      {"XMLParser", {"x", "ml", "parser"}},
      {"VLC", {"v", "lc"}},
      {"PDFExpert", {"p", "df", "expert"}},
      {"aB", {"a", "b"}},
      {"aBC1", {"a", "bc1"}},
      {"A1", {}},
      {"A", {}},
      {"Safari", {}},
      {"App Store", {}},
      {"1Password", {}},
      {"\u00c9cole", {}},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(split_upper_runs(name), expected) << name;
}

TEST(NameDerivations, TextForms) {
  struct Case {
    std::string input;
    std::string folded;      // fold_name_diacritics
    std::string normalized;  // normalize_name_words
    std::string stripped;    // strip_non_alphanumeric
    std::string capitals;    // capitals_and_digits
  };
  const std::vector<Case> cases = {
      {"Visual Studio Code.app", "visual studio code.app", "visual studio code app", "visualstudiocodeapp", "VSC"},
      {"Adobe Photoshop (Beta)", "adobe photoshop (beta)", "adobe photoshop beta", "adobephotoshopbeta", "APB"},
      {"\u00c5ngstr\u00f6m", "angstrom", "\u00c5ngstr\u00f6m", "\u00e5ngstr\u00f6m", "\u00c5"},
      {"\u00c9COLE", "ecole", "\u00c9cole", "\u00e9cole", "\u00c9COLE"},
      {"Caf\u00e9-Bar", "cafe-bar", "caf\u00e9 bar", "caf\u00e9bar", "CB"},
      {"e\u0301t\u00e9", "ete", "e t\u00e9", "et\u00e9", ""},
      {"\u0427\u0438\u0441\u043b\u043e", "\u0427\u0438\u0441\u043b\u043e", "\u0427\u0438\u0441\u043b\u043e",
       "\u0447\u0438\u0441\u043b\u043e", "\u0427"},
      {"\u00c6\u00df\u0152 \u00d7\u00f7", "aso \u00d7\u00f7", "\u00c6\u00df\u0152", "\u00e6\u00df\u0153",
       "\u00c6\u0152"},
      // Final sigma at the end of a word.
      {"\u039f\u0394\u039f\u03a3", "\u039f\u0394\u039f\u03a3", "\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2",
       "\u039f\u0394\u039f\u03a3"},
      {"GitHub Search 2", "github search 2", "github search 2", "githubsearch2", "GHS2"},
      {"iTerm \u2167 \u00bd", "iterm \u2167 \u00bd", "iterm \u2167 \u00bd", "iterm\u2177\u00bd", "T\u2167\u00bd"},
      {"  --  ", "  --  ", "", "", ""},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fold_name_diacritics(c.input), c.folded) << c.input;
    EXPECT_EQ(normalize_name_words(c.input), c.normalized) << c.input;
    EXPECT_EQ(strip_non_alphanumeric(c.input), c.stripped) << c.input;
    EXPECT_EQ(capitals_and_digits(c.input), c.capitals) << c.input;
  }
}

TEST(NameDerivations, BytesThatAreNotUtf8) {
  // The literal is in two parts because C is a hex digit and would otherwise be read as part of
  // the \xff escape. The final \xc3 opens a two-byte sequence that never ends. Folding keeps both
  // bytes, normalizing treats them as word breaks, and the other two functions drop them.
  const std::string bad =
      "ab\xff"
      "C\xc3";
  EXPECT_EQ(fold_name_diacritics(bad),
            "ab\xff"
            "c\xc3");
  EXPECT_EQ(normalize_name_words(bad), "ab c");
  EXPECT_EQ(strip_non_alphanumeric(bad), "abc");
  EXPECT_EQ(capitals_and_digits(bad), "C");
}

TEST(NameDerivations, RecencyLevel) {
  constexpr std::int64_t kNow = 1'700'000'000;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t age;
    std::string kind;
    int level;
  };
  // The rows sit on both sides of each limit. For "File", level 4 ends at 59 seconds, 3 at
  // 404'566, 2 at 1'296'000 and 1 at 3'213'170. The kind "dir" has longer limits and must match
  // exactly: "dirs" and "Dir" score as files. A negative age, a stamp in the future, counts as
  // fresh.
  const std::vector<Case> cases = {
      {0, "File", 4},         {59, "File", 4},        {60, "File", 3},         {86'399, "File", 3},
      {86'400, "File", 3},    {404'566, "File", 3},   {404'567, "File", 2},    {1'296'000, "File", 2},
      {1'296'001, "File", 1}, {3'213'170, "File", 1}, {3'213'171, "File", 0},  {172'800, "dir", 4},
      {172'800, "dirs", 3},   {172'800, "Dir", 3},    {3'213'171, "dir", 1},   {31'535'999, "dir", 1},
      {31'536'000, "dir", 0}, {31'622'400, "dir", 0}, {31'622'400, "File", 0}, {-5, "File", 4},
      {-5, "dir", 4},         {30, "dir", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recency_level(kNow - c.age, c.kind, kNow), c.level) << c.age << " " << c.kind;
  }
  // A clock before the epoch, and stamps far from it.
  EXPECT_EQ(recency_level(-1'000'000, "File", -1'000'030), 4);
  EXPECT_EQ(recency_level(-1'000'000 - 200'000, "File", -1'000'000), 3);
  // The distance between these stamps and the clock does not fit in 64 bits, so a plain
  // subtraction would overflow here and in the next check.
  EXPECT_EQ(recency_level(kMin, "dir", kNow), 0);
  EXPECT_EQ(recency_level(kMax, "File", -kNow), 4);
  // The system clock's form agrees with an explicit now.
  EXPECT_EQ(recency_level(0, "File"), 0);
}

TEST(TextHelpers, TrimmingAndReplacingBadBytes) {
  EXPECT_EQ(trim_whitespace(" \u00a0 Ada Lovelace\t\u3000"), "Ada Lovelace");
  EXPECT_EQ(trim_whitespace(" \n "), "");
  EXPECT_EQ(utf8_lossy("ok \xff r\xc3\xa9"), "ok \uFFFD r\u00e9");
  EXPECT_EQ(lower_cased("R\u00c9SUM\u00c9 PDF"), "r\u00e9sum\u00e9 pdf");
}

TEST(TextHelpers, RemoveWhitespaceDropsEveryUnicodeWhitespaceCharacter) {
  EXPECT_EQ(remove_whitespace("Open My Repo"), "OpenMyRepo");
  EXPECT_EQ(remove_whitespace(" \tA\u00a0B\u3000C\n"), "ABC");
  // A byte that is not UTF-8 is kept, while the space after it still goes.
  EXPECT_EQ(remove_whitespace("Résumé\xff x"), "Résumé\xffx");
  EXPECT_EQ(remove_whitespace(""), "");
  EXPECT_EQ(remove_whitespace(" \t\u3000\u2028 "), "");
}

}  // namespace
}  // namespace items

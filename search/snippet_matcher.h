#pragma once
// The multi-pattern matcher of the match snippets: finds, in one pass over a
// text, the places where any of a set of patterns occurs, with
// leftmost-longest semantics (of the matches that begin at the leftmost
// place the longest wins; matches do not overlap) and ASCII letters compared
// without regard to case, every other byte compared exactly.
//
// It is an Aho–Corasick automaton over bytes, made a full DFA over byte
// classes (the bytes the patterns use, ASCII letters folded, and one class
// for every other byte). It is written here rather than taken from RE2
// because RE2 does not keep these semantics: an alternation of [kK] with
// another class also matches the Kelvin sign, and its Latin-1 mode loses
// matches of alternatives that share a prefix of bytes above 0x7F.
//
// Leftmost-longest over the automaton: while scanning, the best candidate
// is the match with the smallest start (then the greatest end). It is final
// once the automaton's state, the longest suffix of the text read that
// begins some pattern, starts after the candidate's start: no later match
// can begin at or before it. The scan then starts again, from the root,
// at the candidate's end; it re-reads at most one pattern's length.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace search {

class SnippetMatcher {
 public:
  // One match: the index of its pattern and its byte range [start, end).
  struct Match {
    std::size_t pattern = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const Match&, const Match&) = default;
  };

  // None when `patterns` is empty or holds an empty pattern. A repeated
  // pattern (ASCII case folded) reports the index of its first occurrence.
  static std::optional<SnippetMatcher> build(const std::vector<std::string>& patterns);

  // Calls `visit` for each match from the start of `text`, in order, until
  // it returns false.
  void for_each_match(std::string_view text, const std::function<bool(const Match&)>& visit) const;

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  SnippetMatcher() = default;
  std::uint32_t next(std::uint32_t state, char byte) const {
    return delta_[state * classes_ + byte_class_[static_cast<unsigned char>(byte)]];
  }

  std::uint8_t byte_class_[256] = {};
  std::uint32_t classes_ = 1;
  std::vector<std::uint32_t> delta_;    // state * classes_ + class -> state
  std::vector<std::uint32_t> depth_;    // by state: bytes from the root
  std::vector<std::uint32_t> longest_;  // by state: the longest pattern that ends here, or kNone
  std::vector<std::uint32_t> length_;   // by pattern index: its length
};

}  // namespace search

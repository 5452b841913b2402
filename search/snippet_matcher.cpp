/*
 * Builds a byte automaton from a set of patterns and scans texts with it. Building numbers the
 * byte classes, lays the patterns out as a trie, then fills in every missing transition breadth
 * first, so a scan takes one table step per byte and never backs up within a pass. Each pass
 * yields one match, and the next begins at its end.
 */
#include "search/snippet_matcher.h"

#include <deque>

namespace search {
namespace {

unsigned char ascii_lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

std::optional<SnippetMatcher> SnippetMatcher::build(const std::vector<std::string>& patterns) {
  if (patterns.empty()) return std::nullopt;
  SnippetMatcher m;
  // Byte classes: 0 for bytes no pattern uses; an upper-case ASCII letter
  // shares the class of its lower-case form.
  std::uint32_t classes = 1;
  for (const auto& pattern : patterns) {
    if (pattern.empty()) return std::nullopt;
    for (unsigned char c : pattern) {
      const unsigned char lower = ascii_lower(c);
      if (m.byte_class_[lower] == 0) {
        // 230 is 256 byte values less the 26 upper-case letters, so the class numbers fit in
        // byte_class_'s 8 bits.
        if (classes == 256) return std::nullopt;  // cannot happen: at most 230 distinct folded bytes
        m.byte_class_[lower] = static_cast<std::uint8_t>(classes++);
      }
    }
  }
  // Runs once all classes are given out; a letter no pattern uses copies 0.
  for (unsigned c = 'A'; c <= 'Z'; ++c) m.byte_class_[c] = m.byte_class_[c - 'A' + 'a'];
  m.classes_ = classes;

  // The trie; kNone marks a missing edge until the DFA is completed.
  std::vector<std::uint32_t> trie(classes, kNone);
  m.depth_ = {0};
  m.longest_ = {kNone};
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    std::uint32_t state = 0;
    for (char c : patterns[p]) {
      std::uint32_t& edge = trie[state * classes + m.byte_class_[static_cast<unsigned char>(c)]];
      if (edge == kNone) {
        edge = static_cast<std::uint32_t>(m.depth_.size());
        m.depth_.push_back(m.depth_[state] + 1);
        m.longest_.push_back(kNone);
        trie.resize(trie.size() + classes, kNone);
      }
      // Looked up again because the resize above may have moved the table and left `edge`
      // dangling.
      state = trie[state * classes + m.byte_class_[static_cast<unsigned char>(c)]];
    }
    if (m.longest_[state] == kNone) m.longest_[state] = static_cast<std::uint32_t>(p);
    m.length_.push_back(static_cast<std::uint32_t>(patterns[p].size()));
  }

  // Breadth first: failure links, the full transition table, and the
  // longest pattern ending at each state (its own, else its failure's).
  const std::size_t states = m.depth_.size();
  std::vector<std::uint32_t> fail(states, 0);
  m.delta_.assign(states * classes, 0);
  std::deque<std::uint32_t> queue;
  for (std::uint32_t c = 0; c < classes; ++c) {
    const std::uint32_t child = trie[c];
    if (child == kNone) continue;
    m.delta_[c] = child;
    queue.push_back(child);
  }
  while (!queue.empty()) {
    const std::uint32_t state = queue.front();
    queue.pop_front();
    // A state's own pattern spans its whole depth, so it is longer than any that its failure state
    // could supply.
    if (m.longest_[state] == kNone) m.longest_[state] = m.longest_[fail[state]];
    for (std::uint32_t c = 0; c < classes; ++c) {
      const std::uint32_t child = trie[state * classes + c];
      if (child == kNone) {
        // The failure state is shallower, so its row is already complete. With "ab" and "bc",
        // state "ab" fails to "b"; on 'c' it takes over the step of "b" to "bc", which finds "bc"
        // in "abc".
        m.delta_[state * classes + c] = m.delta_[fail[state] * classes + c];
        continue;
      }
      fail[child] = m.delta_[fail[state] * classes + c];
      m.delta_[state * classes + c] = child;
      queue.push_back(child);
    }
  }
  return m;
}

void SnippetMatcher::for_each_match(std::string_view text, const std::function<bool(const Match&)>& visit) const {
  std::size_t from = 0;
  while (from < text.size()) {
    std::optional<Match> best;
    std::uint32_t state = 0;
    std::size_t i = from;
    for (; i < text.size(); ++i) {
      state = next(state, text[i]);
      // Looking at the longest pattern is enough: a shorter one ending at the same byte starts
      // later and would lose.
      if (const std::uint32_t p = longest_[state]; p != kNone) {
        const std::size_t start = i + 1 - length_[p];
        if (!best || start < best->start || (start == best->start && i + 1 > best->end)) best = Match{p, start, i + 1};
      }
      // With "ab", "abc" and "bcd" on "abcd", the best grows from [0, 2) to [0, 3). After 'd' the
      // state is "bcd", which starts at 4 - 3 = 1, past 0, so "abc" is final.
      if (best && i + 1 - depth_[state] > best->start) break;
    }
    if (!best) return;
    if (!visit(*best)) return;
    // Patterns are never empty, so this moves forward and the loop ends.
    from = best->end;
  }
}

}  // namespace search

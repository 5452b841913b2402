#pragma once
// Levenshtein automata: for a text, a deterministic automaton over UTF-8
// bytes that accepts the keys within an edit distance of it, edits counted
// in characters (code points).
//
// A LevenshteinAutomatonBuilder serves one maximum distance and one
// transposition rule; `build_dfa` makes the automaton of one text, in
// whole-text mode (the key is within the distance of the text) or prefix
// mode (some prefix of the key, in characters, is). With transposition,
// exchanging two adjacent characters is one edit (the restricted form: a
// transposed pair takes no further edit); without it, two.
//
// LevenshteinDfa layout: states 0 .. num_states - 1, state 0 the sink (every
// byte leads back to it and it never matches); the transition table holds
// one row of 256 next states per state (entry state * 256 + byte). Every
// state has a distance record: exact(d) when the bytes read form a key at
// distance d (a match), at_least(d) otherwise. In prefix mode the first
// match leads into a state that every byte keeps, so each continuation of
// a matching key matches too. A byte that cannot start a character, a
// stray continuation byte or a cut character leads to the sink (unless a
// prefix of the key already matched); the narrower ranges of a first
// continuation byte (overlong forms, surrogates) are not checked.
//
// Building: the character-level states are the rows of the edit-distance
// table capped at distance + 1, kept only over the window of text positions
// still within the distance (at most 2 * distance + 1 wide; with
// transposition also the pending transposition values), found breadth
// first. A state reacts differently only to the text characters near its
// window; every other character takes one shared transition. Each
// character state then gets its byte row, with intermediate states for the
// bytes inside the multi-byte characters it reacts to. The states, the work
// and the table (1 KiB per state) grow linearly with the text's
// characters; nothing recurses on them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sorvane-fst/fst_automaton.h"

namespace sorvane {

struct LevenshteinDistance {
  uint8_t value = 0;
  bool exact = false;

  static LevenshteinDistance exact_distance(uint8_t d) { return {d, true}; }
  static LevenshteinDistance at_least(uint8_t d) { return {d, false}; }
  friend bool operator==(const LevenshteinDistance&, const LevenshteinDistance&) = default;
};

class LevenshteinDfa final : public FstAutomaton {
 public:
  static constexpr uint32_t kSink = 0;

  LevenshteinDfa(std::vector<uint32_t> transitions, std::vector<LevenshteinDistance> distances, uint32_t initial)
      : transitions_(std::move(transitions)), distances_(std::move(distances)), initial_(initial) {}

  State start() const override { return initial_; }
  State accept(State state, uint8_t byte) const override { return transitions_[state * 256 + byte]; }
  bool is_match(State state) const override { return distances_[state].exact; }
  bool can_match(State state) const override { return state != kSink; }

  uint32_t num_states() const { return static_cast<uint32_t>(distances_.size()); }
  LevenshteinDistance distance(State state) const { return distances_[state]; }
  // The state after reading all of `bytes` from the start.
  State eval(std::string_view bytes) const;

 private:
  std::vector<uint32_t> transitions_;  // num_states * 256
  std::vector<LevenshteinDistance> distances_;
  uint32_t initial_;
};

// The largest distance a builder serves.
inline constexpr uint8_t kMaxLevenshteinDistance = 2;

// The longest text, in characters, a builder makes an automaton of. The
// table takes about 1 KiB per state and a few states per character (up to
// ~10 at distance 2), so this bounds one automaton to ~10 MiB; a fuzzy
// query is meant for words, and a longer text is refused instead of
// stalling the caller.
inline constexpr size_t kMaxLevenshteinTextChars = 1024;

class LevenshteinAutomatonBuilder {
 public:
  // max_distance at most kMaxLevenshteinDistance (stops otherwise).
  LevenshteinAutomatonBuilder(uint8_t max_distance, bool transposition_cost_one);

  // The automaton of `text`; nothing when the text is not UTF-8 or has more
  // than kMaxLevenshteinTextChars characters.
  std::optional<LevenshteinDfa> build_dfa(std::string_view text, bool prefix) const;

  uint8_t max_distance() const { return max_distance_; }
  bool transposition_cost_one() const { return transposition_; }

 private:
  uint8_t max_distance_;
  bool transposition_;
};

// The process-wide builder of (distance, transposition); distance at most
// kMaxLevenshteinDistance. Each is made once, on first use, also when
// several threads ask at the same time, and kept for the life of the
// process.
const LevenshteinAutomatonBuilder& levenshtein_builder(uint8_t distance, bool transposition_cost_one);

}  // namespace sorvane

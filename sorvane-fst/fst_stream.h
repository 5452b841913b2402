#pragma once
// FstStream: the keys of an Fst in increasing byte order, between a lower
// and an upper bound, filtered by an automaton.
//
// The stream keeps the path from the root to the current key as a stack of
// states (node, next transition to try, output so far, automaton state) and
// the key bytes of that path in one buffer (128 bytes at first, doubling).
// Every state above the root owns the one byte that leads into its node.
// A state whose automaton state cannot match is dropped with its subtree.
// Once the path passes the upper bound the stream ends for good.
//
// The automaton is borrowed and must outlive the stream; nullptr stands for
// the always-matching automaton.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sorvane-fst/fst.h"
#include "sorvane-fst/fst_automaton.h"

namespace sorvane {

struct FstBound {
  enum class Kind : uint8_t { Unbounded, Included, Excluded };

  Kind kind = Kind::Unbounded;
  std::vector<uint8_t> key;

  static FstBound unbounded() { return {}; }
  static FstBound included(std::span<const uint8_t> k) { return {Kind::Included, {k.begin(), k.end()}}; }
  static FstBound excluded(std::span<const uint8_t> k) { return {Kind::Excluded, {k.begin(), k.end()}}; }

  // As an upper bound: whether `k` lies above it.
  bool exceeded_by(std::span<const uint8_t> k) const;
};

class FstStream {
 public:
  using Item = std::pair<std::span<const uint8_t>, uint64_t>;

  FstStream(Fst fst, const FstAutomaton* automaton, FstBound lower, FstBound upper);

  // fst_stream_next: the next key (a view into the stream's buffer, valid
  // until the next call) and its output, or the end.
  std::optional<Item> next();

  // True once the stream met a damaged node (it then ended).
  bool corrupted() const { return corrupted_; }

 private:
  static constexpr uint32_t kDone = ~uint32_t{0};

  struct State {
    FstNode node;
    uint32_t next;
    uint64_t output;
    FstAutomaton::State aut;
  };

  void seek_lower(const FstBound& lower);
  void fail();
  FstAutomaton::State start() const { return aut_ ? aut_->start() : 0; }
  FstAutomaton::State accept(FstAutomaton::State s, uint8_t b) const { return aut_ ? aut_->accept(s, b) : 0; }
  bool is_match(FstAutomaton::State s) const { return aut_ ? aut_->is_match(s) : true; }
  bool can_match(FstAutomaton::State s) const { return aut_ ? aut_->can_match(s) : true; }
  static uint32_t after(const FstNode& node, uint32_t i) { return i + 1 < node.ntrans ? i + 1 : kDone; }

  Fst fst_;
  const FstAutomaton* aut_;
  FstBound upper_;
  std::vector<uint8_t> key_;
  std::vector<State> stack_;
  std::optional<uint64_t> empty_output_;
  bool corrupted_ = false;
};

}  // namespace sorvane

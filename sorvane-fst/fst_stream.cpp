/*
 * Walks an Fst depth first to give its keys in byte order between two bounds. The constructor
 * seeks to the lower bound and leaves a stack from which next() simply carries on, so that bound
 * is not looked at again. Between calls a non-empty stack is one entry longer than key_, and both
 * seek_lower() and next() keep it so.
 */
#include "sorvane-fst/fst_stream.h"

#include <algorithm>

namespace sorvane {

bool FstBound::exceeded_by(std::span<const uint8_t> k) const {
  if (kind == Kind::Unbounded) return false;
  // A prefix sorts before its extensions: "ba" is above an included "b", while "b" itself is above
  // an excluded "b".
  const auto cmp = std::lexicographical_compare_three_way(k.begin(), k.end(), key.begin(), key.end());
  return kind == Kind::Included ? cmp > 0 : cmp >= 0;
}

FstStream::FstStream(Fst fst, const FstAutomaton* automaton, FstBound lower, FstBound upper)
    : fst_(std::move(fst)), aut_(automaton), upper_(std::move(upper)) {
  key_.reserve(128);
  stack_.reserve(16);
  seek_lower(lower);
}

void FstStream::fail() {
  corrupted_ = true;
  stack_.clear();
  empty_output_.reset();
}

void FstStream::seek_lower(const FstBound& lower) {
  const auto root = fst_.root();
  if (!root) return fail();
  const bool from_start =
      lower.kind == FstBound::Kind::Unbounded || (lower.kind == FstBound::Kind::Included && lower.key.empty());
  if (from_start) {
    const auto s = start();
    stack_.push_back(State{*root, root->ntrans > 0 ? 0 : kDone, 0, s});
    // The empty key is produced only when the automaton accepts it too.
    if (root->is_final && !upper_.exceeded_by({}) && is_match(s)) empty_output_ = root->final_output;
    return;
  }

  FstNode node = *root;
  uint64_t out = 0;
  auto s = start();
  for (const uint8_t b : lower.key) {
    const auto i = fst_node_find_input(node, b);
    if (!i) {
      // Resume at the first transition above b.
      uint32_t next = kDone;
      for (uint32_t j = 0; j < node.ntrans; ++j) {
        if (fst_node_transition(node, j).input > b) {
          next = j;
          break;
        }
      }
      // With keys "ba" and "bc" and the bound "bb", the walk resumes at 'c' below 'b'; with kDone,
      // next() backs up to the parent.
      stack_.push_back(State{node, next, out, s});
      return;
    }
    const FstTransition t = fst_node_transition(node, *i);
    stack_.push_back(State{node, after(node, *i), out, s});
    key_.push_back(b);
    out += t.output;
    s = accept(s, b);
    const auto target = fst_.node(t.target);
    if (!target) return fail();
    node = *target;
  }
  if (lower.kind == FstBound::Kind::Included) {
    // Take the last transition again so that the bound itself comes out.
    State& last = stack_.back();
    // The loop above found this byte, and ran at least once because an empty included bound starts
    // from the root, so *i and back() exist.
    const auto i = fst_node_find_input(last.node, key_.back());
    last.next = *i;
    key_.pop_back();
  } else {
    stack_.push_back(State{node, node.ntrans > 0 ? 0 : kDone, out, s});
  }
}

std::optional<FstStream::Item> FstStream::next() {
  if (empty_output_) {
    const uint64_t out = *empty_output_;
    empty_output_.reset();
    return Item{std::span<const uint8_t>(key_.data(), 0), out};
  }
  while (!stack_.empty()) {
    State state = stack_.back();
    stack_.pop_back();
    if (state.next == kDone || !can_match(state.aut)) {
      // The root has no byte in key_, so nothing is removed when it goes.
      if (!stack_.empty()) key_.pop_back();
      continue;
    }
    const FstTransition t = fst_node_transition(state.node, state.next);
    const uint64_t out = state.output + t.output;
    const auto s = accept(state.aut, t.input);
    key_.push_back(t.input);
    const auto target = fst_.node(t.target);
    if (!target) {
      fail();
      return std::nullopt;
    }
    state.next = after(state.node, state.next);
    // The parent goes back under its child, so longer keys come out before the next sibling.
    stack_.push_back(state);
    stack_.push_back(State{*target, target->ntrans > 0 ? 0 : kDone, out, s});
    // Checked for inner nodes too: once a prefix is above the bound, everything after it is as
    // well.
    if (upper_.exceeded_by(key_)) {
      stack_.clear();
      return std::nullopt;
    }
    if (target->is_final && is_match(s)) return Item{key_, out + target->final_output};
  }
  return std::nullopt;
}

}  // namespace sorvane

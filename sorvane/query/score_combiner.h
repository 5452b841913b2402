#pragma once
// Score combiners: how a disjunctive scorer turns the scores of the
// sub-scorers standing on one document into the document's score.
//
// - SummingCombiner: the f32 sum of the scores, in the order they are taken
//   in, starting from 0.0.
// - NoScoreCombiner: never asks a sub-scorer for its score; every document
//   scores 1.0.
//
// Both are plain values with clear / update / score, so the unions and the
// minimum-match scorer are templated on them and pay nothing for the
// no-score kind. CombinerKind names the kind where it is chosen at run time.

#include <cstdint>
#include <utility>

namespace sorvane {

enum class CombinerKind : uint8_t {
  Summing = 0,
  NoScore = 1,
};

struct SummingCombiner {
  static constexpr bool kScores = true;
  float sum = 0.0f;

  void clear() { sum = 0.0f; }
  template <class S>
  void update(S& scorer) {
    sum += scorer.score();
  }
  float score() const { return sum; }
};

struct NoScoreCombiner {
  static constexpr bool kScores = false;

  void clear() {}
  template <class S>
  void update(S&) {}
  float score() const { return 1.0f; }
};

// Calls f(SummingCombiner{}) or f(NoScoreCombiner{}) after the kind.
template <class F>
decltype(auto) with_combiner(CombinerKind kind, F&& f) {
  if (kind == CombinerKind::Summing) return std::forward<F>(f)(SummingCombiner{});
  return std::forward<F>(f)(NoScoreCombiner{});
}

}  // namespace sorvane

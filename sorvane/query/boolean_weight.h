#pragma once
// BooleanWeight: the weight of a boolean query, its clause weights each
// with how it occurs (Should, Must, MustNot) and the least number of
// Should clauses a match must satisfy.
//
// For one segment the clause scorers are grouped by Occur and combined
// (combine_scorers), with n Should scorers and minimum m:
//   - no Should clause: m > 0 matches nothing; otherwise the Must group
//     alone decides;
//   - n < m matches nothing;
//   - m = 0: the Should union is optional: beside Must clauses it only adds
//     to the score (and is dropped with scoring off); alone it is the match;
//   - m = 1: the Should union is required;
//   - m = n (n >= 2): the Should clauses join the Must group;
//   - 1 < m < n: a MinShouldMatchScorer is required;
//   - the Must group is intersected; with neither Should role nor Must
//     nothing matches; MustNot clauses are excluded from the result.
// A union of two or more Should term scorers that read frequencies, with
// no other clause and m <= 1, stays a plain list of term scorers so that
// top-k collection can run block_wand over it.
//
// The same rules serve every operation, one clause included: a clause
// whose Occur the minimum cannot accept (MustNot alone, a single Should
// with m >= 2, a single Must with m >= 1) gives an EmptyScorer, any other
// single clause its own scorer, so counts and explanations agree with the
// visits.
//
// Two combiner kinds: the boolean query builds the summing one, the term
// set query the no-score one (unions and minimum-match scorers score 1.0;
// intersections and single clauses keep their members' scores).
//
// Immutable once built; shared read-only by segment tasks. Every operation
// builds fresh clause scorers and drops them when it returns.

#include <cstdint>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "sorvane/query/block_wand.h"
#include "sorvane/query/occur.h"
#include "sorvane/query/score_combiner.h"
#include "sorvane/query/term_scorer.h"
#include "sorvane/query/weight.h"

namespace sorvane {

// A union of term scorers kept unboxed for block_wand.
using TermScorerList = std::vector<std::unique_ptr<TermScorer>>;
// The clause scorers of one segment combined into one.
using CombinedScorer = std::variant<TermScorerList, std::unique_ptr<Scorer>>;

// A boxed scorer as it is; a term scorer list as a BufferedUnion of `kind`.
std::unique_ptr<Scorer> into_boxed_scorer(CombinedScorer combined, CombinerKind kind);

// The union of one clause group (not empty): one scorer as it is; term
// scorers that all read frequencies as a TermScorerList; otherwise a boxed
// BufferedUnion of `kind`.
CombinedScorer union_clause_scorers(std::vector<std::unique_ptr<Scorer>> scorers, CombinerKind kind);

class BooleanWeight final : public Weight {
 public:
  using Clause = std::pair<Occur, std::unique_ptr<Weight>>;

  BooleanWeight(std::vector<Clause> clauses, uint64_t minimum_number_should_match, bool scoring_enabled,
                CombinerKind combiner)
      : clauses_(std::move(clauses)),
        minimum_number_should_match_(minimum_number_should_match),
        scoring_enabled_(scoring_enabled),
        combiner_(combiner) {}

  // The combination with the weight's combiner (NoScoreCombiner with
  // scoring off), boxed.
  EngineResult<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, float boost) const override;
  // With scoring off "BooleanQuery with no scoring", 1.0; with scoring on
  // "BooleanClause. sum of ..." with the score and, as details, the
  // explanations of the Should and Must clauses that explain the document
  // (the others are left out).
  EngineResult<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
  EngineResult<void> visit_docs_scored(const SegmentReader& reader, const ScoredDocCallback& callback) const override;
  EngineResult<void> visit_docs_unscored(const SegmentReader& reader, const DocBatchCallback& callback) const override;
  // A term scorer list goes to block_wand; any other combination is scored
  // doc by doc, offering the scores strictly above the threshold.
  EngineResult<void> top_k_with_pruning(float threshold, const SegmentReader& reader,
                                        const PruningCallback& callback) const override;
  EngineResult<void> top_k_with_pruning(float threshold, const SegmentReader& reader, const PruningCallback& callback,
                                        BlockWandStats* stats) const;

  // The clause scorers of the segment combined with `kind`.
  EngineResult<CombinedScorer> combine_scorers(const SegmentReader& reader, float boost, CombinerKind kind) const;

  const std::vector<Clause>& clauses() const { return clauses_; }
  uint64_t minimum_number_should_match() const { return minimum_number_should_match_; }
  bool scoring_enabled() const { return scoring_enabled_; }
  CombinerKind combiner() const { return combiner_; }

 private:
  std::vector<Clause> clauses_;
  uint64_t minimum_number_should_match_;
  bool scoring_enabled_;
  CombinerKind combiner_;
};

}  // namespace sorvane

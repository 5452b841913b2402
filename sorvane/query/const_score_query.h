#pragma once
// ConstScoreQuery: the inner query's matches, each with one fixed score.
//
// With scoring on its weight is a ConstWeight; with scoring off the inner
// weight itself.

#include <memory>

#include "sorvane/query/query.h"

namespace sorvane {

class ConstScoreQuery final : public Query {
 public:
  ConstScoreQuery(std::unique_ptr<Query> query, float score) : query_(std::move(query)), score_(score) {}

  std::unique_ptr<Query> clone_query() const override;
  // "Const(score=<score>, query=<inner>)".
  std::string debug_text() const override;
  EngineResult<std::unique_ptr<Weight>> build_weight(const EnableScoring& scoring) const override;
  void visit_terms(const TermVisitor& visitor) const override { query_->visit_terms(visitor); }

  const Query& query() const { return *query_; }
  float score() const { return score_; }

 private:
  std::unique_ptr<Query> query_;
  float score_;
};

// Scorers are ConstScorers over the inner scorers with score boost x score;
// the visits walk the inner scorer (boost 1.0) handing the constant.
class ConstWeight final : public Weight {
 public:
  ConstWeight(std::unique_ptr<Weight> weight, float score) : weight_(std::move(weight)), score_(score) {}

  EngineResult<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, float boost) const override;
  // "Const" with the constant as value over the inner explanation, for a
  // document the inner scorer lands on; "Document #(<doc>) does not match"
  // otherwise.
  EngineResult<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
  EngineResult<uint32_t> count(const SegmentReader& reader) const override { return weight_->count(reader); }
  EngineResult<void> top_k_with_pruning(float threshold, const SegmentReader& reader,
                                        const PruningCallback& callback) const override;

 private:
  std::unique_ptr<Weight> weight_;
  float score_;
};

}  // namespace sorvane

#pragma once
// BoostQuery: the inner query with every score multiplied by a boost.
//
// With scoring on its weight is a BoostWeight; with scoring off the inner
// weight itself (a boost changes no match).

#include <memory>

#include "sorvane/query/query.h"

namespace sorvane {

class BoostQuery final : public Query {
 public:
  BoostQuery(std::unique_ptr<Query> query, float boost) : query_(std::move(query)), boost_(boost) {}

  std::unique_ptr<Query> clone_query() const override;
  // "Boost(query=<inner>, boost=<boost>)".
  std::string debug_text() const override;
  EngineResult<std::unique_ptr<Weight>> build_weight(const EnableScoring& scoring) const override;
  void visit_terms(const TermVisitor& visitor) const override { query_->visit_terms(visitor); }

  const Query& query() const { return *query_; }
  float boost() const { return boost_; }

 private:
  std::unique_ptr<Query> query_;
  float boost_;
};

// Opens the inner scorers with the boost multiplied in; explains as
// "Boost x<boost> of ..." over the inner explanation; counts as the inner
// weight; visits by the defaults (so the boost applies).
class BoostWeight final : public Weight {
 public:
  BoostWeight(std::unique_ptr<Weight> weight, float boost) : weight_(std::move(weight)), boost_(boost) {}

  EngineResult<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, float boost) const override {
    return weight_->scorer(reader, boost * boost_);
  }
  EngineResult<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
  EngineResult<uint32_t> count(const SegmentReader& reader) const override { return weight_->count(reader); }

 private:
  std::unique_ptr<Weight> weight_;
  float boost_;
};

}  // namespace sorvane

/*
 * Applies a boost by wrapping: the query has its inner query build a weight and wraps that, and
 * the wrapper explains through the weight it owns. A failure of an inner call is returned
 * unchanged.
 */
#include "sorvane/query/boost_query.h"

#include "sorvane/query/boost_explanation.h"
#include "sorvane/query/float_text.h"

namespace sorvane {

std::unique_ptr<Query> BoostQuery::clone_query() const {
  return std::make_unique<BoostQuery>(query_->clone_query(), boost_);
}

std::string BoostQuery::debug_text() const {
  return "Boost(query=" + query_->debug_text() + ", boost=" + display_f32(boost_) + ")";
}

EngineResult<std::unique_ptr<Weight>> BoostQuery::build_weight(const EnableScoring& scoring) const {
  auto inner = query_->build_weight(scoring);
  if (!inner) return inner;
  if (!scoring.is_scoring_enabled()) return inner;
  return std::unique_ptr<Weight>(std::make_unique<BoostWeight>(std::move(*inner), boost_));
}

EngineResult<Explanation> BoostWeight::explain(const SegmentReader& reader, DocId doc) const {
  auto inner = weight_->explain(reader, doc);
  if (!inner) return inner;
  // The inner explanation carries no boost yet, so the factor enters here once: 2.0 under boost
  // 1.5 gives 3.0.
  return boost_explanation(boost_, std::move(*inner));
}

}  // namespace sorvane

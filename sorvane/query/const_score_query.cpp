/*
 * Replaces the scores of an inner query by a constant while leaving its matches alone. The query
 * wraps the inner weight only when scoring is on; the weight then draws its docs from inner
 * scorers and supplies the score itself. Inner failures are passed up.
 */
#include "sorvane/query/const_score_query.h"

#include "sorvane/query/const_scorer.h"
#include "sorvane/query/float_text.h"

namespace sorvane {

std::unique_ptr<Query> ConstScoreQuery::clone_query() const {
  return std::make_unique<ConstScoreQuery>(query_->clone_query(), score_);
}

std::string ConstScoreQuery::debug_text() const {
  return "Const(score=" + display_f32(score_) + ", query=" + query_->debug_text() + ")";
}

EngineResult<std::unique_ptr<Weight>> ConstScoreQuery::build_weight(const EnableScoring& scoring) const {
  auto inner = query_->build_weight(scoring);
  if (!inner) return inner;
  if (!scoring.is_scoring_enabled()) return inner;
  return std::unique_ptr<Weight>(std::make_unique<ConstWeight>(std::move(*inner), score_));
}

EngineResult<std::unique_ptr<Scorer>> ConstWeight::scorer(const SegmentReader& reader, float boost) const {
  auto inner = weight_->scorer(reader, boost);
  if (!inner) return inner;
  // The score is fixed here for the scorer's whole life: boost 2.0 with constant 1.5 gives 3.0.
  return std::unique_ptr<Scorer>(std::make_unique<ConstScorer>(std::move(*inner), boost * score_));
}

EngineResult<Explanation> ConstWeight::explain(const SegmentReader& reader, DocId doc) const {
  SORVANE_ASSIGN_OR_RETURN(auto inner, weight_->scorer(reader, 1.0f));
  // seek never moves back: a doc before the current one is no match either.
  if (inner->doc() > doc || inner->seek(doc) != doc) return err(does_not_match(doc));
  // The scorer above only settles the match; the inner value shows in the detail but does not
  // enter the result.
  auto detail = weight_->explain(reader, doc);
  if (!detail) return detail;
  Explanation out("Const", score_);
  out.add_detail(std::move(*detail));
  return out;
}

// The comparison is strict, so a tie is not offered: with constant 1.0 and threshold 0.5 the first
// doc goes to the callback, and if that returns 1.0 the walk ends.
EngineResult<void> ConstWeight::top_k_with_pruning(float threshold, const SegmentReader& reader,
                                                   const PruningCallback& callback) const {
  SORVANE_ASSIGN_OR_RETURN(auto inner, weight_->scorer(reader, 1.0f));
  DocSet& docs = *inner;
  // Every doc scores the same, so once the threshold reaches it no later doc can be offered.
  for (DocId d = docs.doc(); d != TERMINATED && score_ > threshold; d = docs.advance()) threshold = callback(d, score_);
  // A scorer cut short also ends at TERMINATED, so without this check a partial walk would pass as
  // complete.
  if (auto e = inner->error()) return err(std::move(*e));
  return ok();
}

}  // namespace sorvane

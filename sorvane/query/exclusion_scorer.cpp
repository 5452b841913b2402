/*
 * Filters a positive scorer: construction, advance and seek each end on a doc the exclusion cursor
 * does not hold, or on TERMINATED.
 */
#include "sorvane/query/exclusion_scorer.h"

namespace sorvane {

ExclusionScorer::ExclusionScorer(std::unique_ptr<Scorer> positive, std::unique_ptr<Scorer> exclusion)
    : positive_(std::move(positive)), exclusion_(std::move(exclusion)) {
  const DocId d = positive_->doc();
  if (d != TERMINATED && excluded(d)) advance();
}

DocId ExclusionScorer::advance() {
  while (true) {
    const DocId d = positive_->advance();
    if (d == TERMINATED || !excluded(d)) return d;
  }
}

DocId ExclusionScorer::seek(DocId target) {
  const DocId d = positive_->seek(target);
  if (d == TERMINATED || !excluded(d)) return d;
  // The landing doc is excluded, so the next candidate lies beyond it.
  return advance();
}

}  // namespace sorvane

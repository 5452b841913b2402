/*
 * Matches the ids 0 .. max_doc - 1 by plain counting, without reading any postings. The weight's
 * scored and pruning visits loop over the ids directly, while the scorer keeps a cursor that
 * batches and counts consume from its current document onwards.
 */
#include "sorvane/query/all_query.h"

#include <algorithm>

namespace sorvane {

EngineResult<std::unique_ptr<Weight>> AllQuery::build_weight(const EnableScoring&) const {
  return std::unique_ptr<Weight>(std::make_unique<AllWeight>());
}

EngineResult<std::unique_ptr<Scorer>> AllWeight::scorer(const SegmentReader& reader, float boost) const {
  return std::unique_ptr<Scorer>(std::make_unique<AllScorer>(reader.max_doc(), boost));
}

EngineResult<Explanation> AllWeight::explain(const SegmentReader& reader, DocId doc) const {
  if (doc >= reader.max_doc()) return err(does_not_match(doc));
  return Explanation("AllQuery", 1.0f);
}

EngineResult<void> AllWeight::visit_docs_scored(const SegmentReader& reader, const ScoredDocCallback& callback) const {
  for (DocId d = 0; d < reader.max_doc(); ++d) callback(d, 1.0f);
  return ok();
}

EngineResult<void> AllWeight::top_k_with_pruning(float threshold, const SegmentReader& reader,
                                                 const PruningCallback& callback) const {
  // The threshold is tested before each offer and replaced by the callback's answer, so a start at
  // 1.0 or more offers nothing.
  for (DocId d = 0; d < reader.max_doc() && threshold < 1.0f; ++d) threshold = callback(d, 1.0f);
  return ok();
}

size_t AllScorer::fill_buffer(std::span<DocId, kDocSetBufferLen> buffer) {
  if (doc_ == TERMINATED) return 0;
  // Strictly less, so a batch that reaches max_doc_ exactly takes the path below and leaves the
  // cursor TERMINATED: with 128 docs, the second batch starts at 64 and 64 + 64 < 128 fails.
  if (doc_ + kDocSetBufferLen < max_doc_) {
    for (size_t i = 0; i < kDocSetBufferLen; ++i) buffer[i] = doc_ + static_cast<DocId>(i);
    doc_ += kDocSetBufferLen;
    return kDocSetBufferLen;
  }
  const size_t n = max_doc_ - doc_;
  for (size_t i = 0; i < n; ++i) buffer[i] = doc_ + static_cast<DocId>(i);
  doc_ = TERMINATED;
  return n;
}

uint32_t AllScorer::count_alive(const DeleteBitSet& alive) {
  uint32_t n = 0;
  if (doc_ != TERMINATED) {
    // A doc beyond the bitset cannot come from the segment.
    const uint32_t end = std::min(max_doc_, alive.num_bits());
    for (DocId d = doc_; d < end; ++d) n += alive.is_alive(d) ? 1 : 0;
  }
  doc_ = TERMINATED;
  return n;
}

uint32_t AllScorer::count_all() {
  // The current document counts too: at doc 41 of 100, 59 are left.
  const uint32_t n = doc_ == TERMINATED ? 0 : max_doc_ - doc_;
  doc_ = TERMINATED;
  return n;
}

}  // namespace sorvane

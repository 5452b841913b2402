#include "sorvane/collector/top_score_collector.h"

#include <limits>

namespace sorvane {

EngineResult<std::vector<ScoredHit>> TopScoreCollector::collect_segment(const Weight& weight, uint32_t segment_ord,
                                                                        const SegmentReader& reader) const {
  constexpr float kLowest = std::numeric_limits<float>::lowest();
  TopKBuffer<float, DocId> buffer(top_k_detail::saturating_add(limit_, offset_));
  const std::optional<DeleteBitSet>& alive = reader.alive_bitset();
  if (alive) buffer.set_threshold(kLowest);
  float last = kLowest;
  auto walked = weight.top_k_with_pruning(kLowest, reader, [&](DocId doc, float score) {
    if (alive && !alive->is_alive(doc)) return last;
    buffer.push(score, doc);
    last = buffer.threshold().value_or(kLowest);
    return last;
  });
  if (!walked) return err(std::move(walked).error());
  std::vector<ScoredHit> out;
  for (const auto& entry : std::move(buffer).into_sorted()) {
    out.push_back(ScoredHit{entry.value, DocAddress{segment_ord, entry.key}});
  }
  return out;
}

EngineResult<std::vector<ScoredHit>> search_top_docs(const Searcher& searcher, const Query& query, size_t limit,
                                                     size_t offset) {
  return search(searcher, query, TopScoreCollector(limit, offset));
}

}  // namespace sorvane

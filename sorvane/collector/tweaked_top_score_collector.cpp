/*
 * Collects one segment's best hits by tweaked score, walking the scored documents into a bounded
 * buffer and then turning its sorted doc ids into full addresses.
 */
#include "sorvane/collector/tweaked_top_score_collector.h"

namespace sorvane {

EngineResult<std::vector<ScoredHit>> TweakedTopScoreCollector::collect_segment(const Weight& weight,
                                                                               uint32_t segment_ord,
                                                                               const SegmentReader& reader) const {
  SORVANE_ASSIGN_OR_RETURN(auto tweak, tweaker_->segment_tweak(reader));
  SegmentScoreTweak& segment_tweak = *tweak;
  // Skipped hits must be kept too, because the offset counts across all segments and is applied in
  // the merge. The sum saturates, so a huge limit cannot wrap to a small buffer.
  TopKBuffer<float, DocId> buffer(top_k_detail::saturating_add(limit_, offset_));
  const std::optional<DeleteBitSet>& alive = reader.alive_bitset();
  auto walked = weight.visit_docs_scored(reader, [&](DocId doc, float score) {
    if (alive && !alive->is_alive(doc)) return;
    buffer.push(segment_tweak.score(doc, score), doc);
  });
  if (!walked) return err(std::move(walked).error());
  std::vector<ScoredHit> out;
  for (const auto& entry : std::move(buffer).into_sorted()) {
    out.push_back(ScoredHit{entry.value, DocAddress{segment_ord, entry.key}});
  }
  return out;
}

}  // namespace sorvane

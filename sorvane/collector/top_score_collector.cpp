#include "sorvane/collector/top_score_collector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "sorvane-common/thread_safety.h"

namespace sorvane {

namespace {

constexpr float kLowest = std::numeric_limits<float>::lowest();

// The best `k` hits of one segment above `floor` (no hit at or below it is
// kept, nor needed).
EngineResult<std::vector<ScoredHit>> collect_above(const Weight& weight, uint32_t segment_ord,
                                                   const SegmentReader& reader, size_t k, float floor) {
  TopKBuffer<float, DocId> buffer(k);
  const std::optional<DeleteBitSet>& alive = reader.alive_bitset();
  if (alive) buffer.set_threshold(kLowest);
  float last = floor;
  auto walked = weight.top_k_with_pruning(floor, reader, [&](DocId doc, float score) {
    if (alive && !alive->is_alive(doc)) return last;
    buffer.push(score, doc);
    last = std::max(floor, buffer.threshold().value_or(kLowest));
    return last;
  });
  if (!walked) return err(std::move(walked).error());
  std::vector<ScoredHit> out;
  for (const auto& entry : std::move(buffer).into_sorted()) {
    out.push_back(ScoredHit{entry.value, DocAddress{segment_ord, entry.key}});
  }
  return out;
}

// The collector of one search_top_docs call. A segment that has given its
// full k hits bounds every later segment: a hit scoring below its k-th
// cannot enter the page, nor one scoring the same in a segment after it
// (ties go to the lower segment_ord). Each segment's walk starts from the
// best such floor of the segments finished before it.
class OneSearchTopScoreCollector {
 public:
  using SegmentFruit = std::vector<ScoredHit>;
  using Fruit = std::vector<ScoredHit>;

  OneSearchTopScoreCollector(size_t limit, size_t offset)
      : inner_(limit, offset), k_(top_k_detail::saturating_add(limit, offset)) {}

  bool requires_scoring() const { return true; }
  EngineResult<SegmentFruit> collect_segment(const Weight& weight, uint32_t segment_ord,
                                             const SegmentReader& reader) const {
    auto hits = collect_above(weight, segment_ord, reader, k_, floor_for(segment_ord));
    if (hits && k_ > 0 && hits->size() == k_ && !std::isnan(hits->back().value)) {
      MutexLock lock(mutex_);
      finished_.emplace_back(segment_ord, hits->back().value);
    }
    return hits;
  }
  EngineResult<Fruit> merge_results(std::vector<SegmentFruit> segments) const {
    return inner_.merge_results(std::move(segments));
  }

 private:
  float floor_for(uint32_t segment_ord) const {
    MutexLock lock(mutex_);
    float floor = kLowest;
    for (const auto& [ord, kth] : finished_) {
      // A segment after this one loses ties to it: only scores below its
      // k-th are ruled out.
      floor = std::max(floor, ord < segment_ord ? kth : std::nextafter(kth, kLowest));
    }
    return floor;
  }

  TopScoreCollector inner_;
  size_t k_;
  mutable Mutex mutex_;
  mutable std::vector<std::pair<uint32_t, float>> finished_ GUARDED_BY(mutex_);
};

}  // namespace

EngineResult<std::vector<ScoredHit>> TopScoreCollector::collect_segment(const Weight& weight, uint32_t segment_ord,
                                                                        const SegmentReader& reader) const {
  return collect_above(weight, segment_ord, reader, top_k_detail::saturating_add(limit_, offset_), kLowest);
}

EngineResult<std::vector<ScoredHit>> search_top_docs(const Searcher& searcher, const Query& query, size_t limit,
                                                     size_t offset) {
  return search(searcher, query, OneSearchTopScoreCollector(limit, offset));
}

}  // namespace sorvane

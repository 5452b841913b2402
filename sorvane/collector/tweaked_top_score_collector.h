#pragma once
// TweakedTopScoreCollector: TopScoreCollector's hits, but every score first
// goes through a per-segment function the caller supplies.
//
// A tweak may raise a score, so no threshold goes to the weight: every
// matching alive document is scored and tweaked (deleted ones are passed
// over before the tweak).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sorvane/collector/top_score_collector.h"

namespace sorvane {

// The tweak of one segment task; may keep state of its own.
class SegmentScoreTweak {
 public:
  virtual ~SegmentScoreTweak() = default;
  virtual float score(DocId doc, float score) = 0;
};

// Shared by the segment tasks, which may run in parallel.
class ScoreTweaker {
 public:
  virtual ~ScoreTweaker() = default;
  virtual EngineResult<std::unique_ptr<SegmentScoreTweak>> segment_tweak(const SegmentReader& reader) const = 0;
};

class TweakedTopScoreCollector {
 public:
  using SegmentFruit = std::vector<ScoredHit>;
  using Fruit = std::vector<ScoredHit>;

  TweakedTopScoreCollector(std::shared_ptr<const ScoreTweaker> tweaker, size_t limit, size_t offset)
      : tweaker_(std::move(tweaker)), limit_(limit), offset_(offset) {}

  bool requires_scoring() const { return true; }
  EngineResult<SegmentFruit> collect_segment(const Weight& weight, uint32_t segment_ord,
                                             const SegmentReader& reader) const;
  EngineResult<Fruit> merge_results(std::vector<SegmentFruit> segments) const {
    return merge_segment_top_docs(limit_, offset_, segments);
  }

 private:
  std::shared_ptr<const ScoreTweaker> tweaker_;
  size_t limit_;
  size_t offset_;
};

}  // namespace sorvane

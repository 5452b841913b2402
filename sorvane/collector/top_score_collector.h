#pragma once
// TopScoreCollector: the best hits by relevance score, `limit` of them
// after skipping `offset`, in hit order (greater score first, ties by
// segment_ord, then doc id).
//
// Each segment keeps its best limit + offset in its own TopKBuffer whose
// threshold goes back to the weight after every offered hit, so pruning
// weights can skip what cannot beat it. Deleted documents are passed over
// without touching the buffer.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sorvane/collector/merge_segment_top_docs.h"
#include "sorvane/collector/search.h"
#include "sorvane/collector/top_k_buffer.h"

namespace sorvane {

using ScoredHit = TopKEntry<float, DocAddress>;

class TopScoreCollector {
 public:
  using SegmentFruit = std::vector<ScoredHit>;
  using Fruit = std::vector<ScoredHit>;

  TopScoreCollector(size_t limit, size_t offset) : limit_(limit), offset_(offset) {}

  bool requires_scoring() const { return true; }
  EngineResult<SegmentFruit> collect_segment(const Weight& weight, uint32_t segment_ord,
                                             const SegmentReader& reader) const;
  EngineResult<Fruit> merge_results(std::vector<SegmentFruit> segments) const {
    return merge_segment_top_docs(limit_, offset_, segments);
  }

  size_t limit() const { return limit_; }
  size_t offset() const { return offset_; }

 private:
  size_t limit_;
  size_t offset_;
};

// The hits of search with a TopScoreCollector {limit, offset}; each
// segment's walk starts from the k-th score of the segments collected
// before it, so later segments skip what cannot enter the page.
EngineResult<std::vector<ScoredHit>> search_top_docs(const Searcher& searcher, const Query& query, size_t limit,
                                                     size_t offset);

}  // namespace sorvane

#pragma once
// LogMergePolicy: groups segments of similar size into levels by the base-2
// logarithm of their alive document counts and merges a level once it holds
// enough segments (or one of its segments carries too many deletes).
//
// Choosing:
//   1. keep segments whose alive count is at most max_docs_before_merge;
//      only the low 32 bits of the setting take part in the comparison;
//   2. sort them by max_doc, largest first (stable);
//   3. walk them with a running level key, starting at the largest finite
//      double: log = log2(max(alive, min_layer_size)); when log < key -
//      level_log_size the key becomes log; consecutive segments with the
//      same key form a level. Levels follow alive counts while the order
//      follows max_doc, so a segment whose log lies above the key joins the
//      current level;
//   4. a level becomes a candidate when it holds at least min_num_segments
//      segments, or when one of its segments has a deleted ratio (f32,
//      deleted / max_doc, 0 for max_doc 0) above del_docs_ratio_before_merge.
// Candidates come in level order, the largest segments first.

#include <cstdint>
#include <string>

#include "sorvane/indexer/merge_policy.h"

namespace sorvane {

class LogMergePolicy final : public MergePolicy {
 public:
  uint64_t min_num_segments = 8;
  uint64_t max_docs_before_merge = 10'000'000;
  uint32_t min_layer_size = 10'000;
  double level_log_size = 0.75;
  float del_docs_ratio_before_merge = 1.0f;

  // "LogMergePolicy { min_num_segments: 8, max_docs_before_merge: 10000000,
  // min_layer_size: 10000, level_log_size: 0.75, del_docs_ratio_before_merge: 1.0 }"
  std::string debug() const override;
  std::vector<MergeCandidate> choose_merges(std::span<const SegmentMeta> segments) const override;
};

}  // namespace sorvane

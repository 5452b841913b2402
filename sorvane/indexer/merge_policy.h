#pragma once
// MergePolicy: decides which segments are merged together. It sees segment
// metas only and reads no file; the segment updater asks it after every
// change of the segment set and starts one merge per candidate returned.

#include <span>
#include <string>
#include <vector>

#include "sorvane/core/segment_id.h"
#include "sorvane/core/segment_meta.h"

namespace sorvane {

// The ids of segments to merge into one; never empty.
using MergeCandidate = std::vector<SegmentId>;

class MergePolicy {
 public:
  virtual ~MergePolicy() = default;
  // The policy's name and settings.
  virtual std::string debug() const = 0;
  // Candidates among `segments`, possibly none; no side effects.
  virtual std::vector<MergeCandidate> choose_merges(std::span<const SegmentMeta> segments) const = 0;
};

}  // namespace sorvane

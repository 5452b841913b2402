#pragma once
// The merge of per-segment top lists into the final page of hits.
//
// Every entry of every segment result (each already in hit order) goes
// through one TopKBuffer of limit + offset, in segment order; of the sorted
// result the first `offset` entries are skipped and at most `limit` remain.
// A limit of 0 gives nothing, whatever the offset.

#include <cstddef>
#include <vector>

#include "sorvane/collector/top_k_buffer.h"

namespace sorvane {

template <typename Value, typename Key>
std::vector<TopKEntry<Value, Key>> merge_segment_top_docs(
    size_t limit, size_t offset, const std::vector<std::vector<TopKEntry<Value, Key>>>& segment_results) {
  if (limit == 0) return {};
  TopKBuffer<Value, Key> buffer(top_k_detail::saturating_add(limit, offset));
  for (const auto& segment : segment_results) {
    for (const auto& entry : segment) buffer.push(entry.value, entry.key);
  }
  std::vector<TopKEntry<Value, Key>> sorted = std::move(buffer).into_sorted();
  if (sorted.size() <= offset) return {};
  sorted.erase(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(offset));
  return sorted;
}

}  // namespace sorvane

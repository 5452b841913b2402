#pragma once
// FastFieldTopCollector: hits ordered by a signed 64-bit fast field instead
// of a score, `limit` of them after skipping `offset`.
//
// Values are compared as order-preserving u64 keys (the sign bit flipped);
// Ascending compares their bitwise complement, so the greater key always
// wins. A document without a value gets key 0 under Descending and the
// complement of 2^64 - 1 under Ascending: it sorts last in both orders and
// reports the least (Descending) or greatest (Ascending) i64. The field is
// checked per segment, so a searcher without segments gives an empty list
// whatever the field name.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sorvane/collector/merge_segment_top_docs.h"
#include "sorvane/collector/search.h"
#include "sorvane/collector/top_k_buffer.h"

namespace sorvane {

enum class SortOrder { Descending, Ascending };

using KeyedHit = TopKEntry<uint64_t, DocAddress>;

class FastFieldTopCollector {
 public:
  using SegmentFruit = std::vector<KeyedHit>;
  // The field's value (or the stand-in of a missing one) with the address.
  using Fruit = std::vector<TopKEntry<int64_t, DocAddress>>;

  FastFieldTopCollector(std::string field, SortOrder order, size_t limit, size_t offset)
      : field_(std::move(field)), order_(order), limit_(limit), offset_(offset) {}

  bool requires_scoring() const { return false; }
  // Schema errors: the field's lookup error; "Field "<name>" is not a fast
  // field." (facets skip this test); "Field "<name>" is of type <T>!=I64";
  // "Fast field not available: '"<name>"'" without a column.
  EngineResult<SegmentFruit> collect_segment(const Weight& weight, uint32_t segment_ord,
                                             const SegmentReader& reader) const;
  EngineResult<Fruit> merge_results(std::vector<SegmentFruit> segments) const;

 private:
  std::string field_;
  SortOrder order_;
  size_t limit_;
  size_t offset_;
};

}  // namespace sorvane

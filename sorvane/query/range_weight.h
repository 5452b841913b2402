#pragma once
// RangeWeight: the documents holding any term of one field whose value
// bytes lie between two bounds, all with one constant score (the boost).
//
// Per segment it streams the field's dictionary over the range in term
// order, reads the postings of at most `limit` terms (every term without a
// limit) doc ids only, and hands out a ConstScorer over a BitSetDocSet of
// the segment. Deleted documents are part of the set; `count` and the
// collectors leave them out.

#include <cstdint>
#include <memory>
#include <optional>

#include "sorvane-fst/fst_stream.h"
#include "sorvane/query/weight.h"
#include "sorvane/schema/field.h"

namespace sorvane {

class RangeWeight final : public Weight {
 public:
  // Bounds over value bytes (the term without field id and type code).
  RangeWeight(Field field, FstBound lower, FstBound upper, std::optional<uint64_t> limit)
      : field_(field), lower_(std::move(lower)), upper_(std::move(upper)), limit_(limit) {}

  EngineResult<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, float boost) const override;
  // "RangeQuery" 1.0, whatever the boost of the search.
  EngineResult<Explanation> explain(const SegmentReader& reader, DocId doc) const override;

  Field field() const { return field_; }
  const FstBound& lower() const { return lower_; }
  const FstBound& upper() const { return upper_; }
  std::optional<uint64_t> limit() const { return limit_; }

 private:
  Field field_;
  FstBound lower_;
  FstBound upper_;
  std::optional<uint64_t> limit_;
};

}  // namespace sorvane

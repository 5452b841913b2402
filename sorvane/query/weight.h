#pragma once
// Weight: a query compiled for one searcher; opens one scorer per segment.
//
// A weight is only read after it is built, possibly by several segment
// walks at once, and must not outlive the searcher's segment readers.
//
// The visiting and counting operations have defaults built on `scorer`
// with boost 1.0. None of the visits skips deleted documents: the caller
// that collects filters them with the segment's alive bitset. A walk whose
// scorer ended on damaged data returns the scorer's error.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "sorvane/core/doc_id.h"
#include "sorvane/core/engine_error.h"
#include "sorvane/query/explanation.h"
#include "sorvane/query/scorer.h"
#include "sorvane/reader/segment_reader.h"

namespace sorvane {

using ScoredDocCallback = std::function<void(DocId, float)>;
using DocBatchCallback = std::function<void(std::span<const DocId>)>;
// Takes an offered (doc, score) and returns the new threshold.
using PruningCallback = std::function<float(DocId, float)>;

class Weight {
 public:
  virtual ~Weight() = default;

  // A scorer over the segment, on its first match; every score it gives is
  // multiplied by boost.
  virtual EngineResult<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, float boost) const = 0;
  // A document that does not match gives the invalid argument
  // "Document #(<doc>) does not match" (does_not_match below).
  virtual EngineResult<Explanation> explain(const SegmentReader& reader, DocId doc) const = 0;
  // Matching documents that are alive. Default: count_alive over the alive
  // bitset when the segment has one, count_all otherwise.
  virtual EngineResult<uint32_t> count(const SegmentReader& reader) const;
  // Every match in doc id order with its score.
  virtual EngineResult<void> visit_docs_scored(const SegmentReader& reader, const ScoredDocCallback& callback) const;
  // The matches in batches of up to 64; the walk ends after the first batch
  // shorter than 64, so it may end with an empty one (always when nothing
  // matches, and when the matches are a multiple of 64).
  virtual EngineResult<void> visit_docs_unscored(const SegmentReader& reader, const DocBatchCallback& callback) const;
  // Offers only matches scoring strictly above the running threshold; the
  // callback's result becomes the threshold.
  virtual EngineResult<void> top_k_with_pruning(float threshold, const SegmentReader& reader,
                                                const PruningCallback& callback) const;
};

// "Document #(<doc>) does not match".
EngineError does_not_match(DocId doc);

// A walk whose scorer ran into damaged data fails with its error.
EngineResult<void> walk_state(const Scorer& scorer);

}  // namespace sorvane

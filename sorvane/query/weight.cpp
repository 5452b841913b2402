/*
 * Supplies the default counting and visiting operations of a weight, each opening a fresh scorer
 * with boost 1.0 and walking it to the end. A scorer that hits damaged data simply looks
 * exhausted, so every walk asks for its error before reporting success.
 */
#include "sorvane/query/weight.h"

#include <array>
#include <string>

namespace sorvane {

EngineResult<void> walk_state(const Scorer& scorer) {
  if (auto e = scorer.error()) return err(std::move(*e));
  return ok();
}

EngineError does_not_match(DocId doc) {
  return EngineError::invalid_argument("Document #(" + std::to_string(doc) + ") does not match");
}

EngineResult<uint32_t> Weight::count(const SegmentReader& reader) const {
  SORVANE_ASSIGN_OR_RETURN(auto s, scorer(reader, 1.0f));
  const uint32_t n = reader.alive_bitset() ? s->count_alive(*reader.alive_bitset()) : s->count_all();
  // A count cut short by damage is dropped here instead of being returned as a smaller number.
  SORVANE_TRY(walk_state(*s));
  return n;
}

EngineResult<void> Weight::visit_docs_scored(const SegmentReader& reader, const ScoredDocCallback& callback) const {
  SORVANE_ASSIGN_OR_RETURN(auto s, scorer(reader, 1.0f));
  Scorer& scorer = *s;
  for (DocId d = scorer.doc(); d != TERMINATED; d = scorer.advance()) callback(d, scorer.score());
  return walk_state(scorer);
}

EngineResult<void> Weight::visit_docs_unscored(const SegmentReader& reader, const DocBatchCallback& callback) const {
  SORVANE_ASSIGN_OR_RETURN(auto s, scorer(reader, 1.0f));
  std::array<DocId, kDocSetBufferLen> buffer;
  while (true) {
    const size_t n = s->fill_buffer(buffer);
    // The error is checked before the callback, so a batch shortened by damage is never handed
    // over.
    if (auto r = walk_state(*s); !r) return r;
    callback(std::span<const DocId>(buffer.data(), n));
    if (n < kDocSetBufferLen) return ok();
  }
}

EngineResult<void> Weight::top_k_with_pruning(float threshold, const SegmentReader& reader,
                                              const PruningCallback& callback) const {
  SORVANE_ASSIGN_OR_RETURN(auto s, scorer(reader, 1.0f));
  Scorer& scorer = *s;
  for (DocId d = scorer.doc(); d != TERMINATED; d = scorer.advance()) {
    const float score = scorer.score();
    // The callback's result takes effect from the next document, and a score equal to the
    // threshold is passed over.
    if (score > threshold) threshold = callback(d, score);
  }
  return walk_state(scorer);
}

}  // namespace sorvane

#include "sorvane/query/weight.h"

#include <array>
#include <string>

namespace sorvane {

EngineError does_not_match(DocId doc) {
  return EngineError::invalid_argument("Document #(" + std::to_string(doc) + ") does not match");
}

EngineResult<uint32_t> Weight::count(const SegmentReader& reader) const {
  auto s = scorer(reader, 1.0f);
  if (!s) return err(std::move(s).error());
  if (reader.alive_bitset()) return (*s)->count_alive(*reader.alive_bitset());
  return (*s)->count_all();
}

EngineResult<void> Weight::visit_docs_scored(const SegmentReader& reader, const ScoredDocCallback& callback) const {
  auto s = scorer(reader, 1.0f);
  if (!s) return err(std::move(s).error());
  Scorer& scorer = **s;
  for (DocId d = scorer.doc(); d != TERMINATED; d = scorer.advance()) callback(d, scorer.score());
  return ok();
}

EngineResult<void> Weight::visit_docs_unscored(const SegmentReader& reader, const DocBatchCallback& callback) const {
  auto s = scorer(reader, 1.0f);
  if (!s) return err(std::move(s).error());
  std::array<DocId, kDocSetBufferLen> buffer;
  while (true) {
    const size_t n = (*s)->fill_buffer(buffer);
    callback(std::span<const DocId>(buffer.data(), n));
    if (n < kDocSetBufferLen) return ok();
  }
}

EngineResult<void> Weight::top_k_with_pruning(float threshold, const SegmentReader& reader,
                                              const PruningCallback& callback) const {
  auto s = scorer(reader, 1.0f);
  if (!s) return err(std::move(s).error());
  Scorer& scorer = **s;
  for (DocId d = scorer.doc(); d != TERMINATED; d = scorer.advance()) {
    const float score = scorer.score();
    if (score > threshold) threshold = callback(d, score);
  }
  return ok();
}

}  // namespace sorvane

#pragma once
// The statistics a BM25 weight is built from, summed over every segment of a
// searcher, and the weight of a list of terms of one field.

#include <cstdint>
#include <span>

#include "sorvane-common/result.h"
#include "sorvane/core/engine_error.h"
#include "sorvane/query/bm25.h"
#include "sorvane/schema/term.h"

namespace sorvane {

class Bm25StatisticsProvider {
 public:
  virtual ~Bm25StatisticsProvider() = default;
  // Tokens of the field over all segments.
  virtual Result<uint64_t, EngineError> total_num_tokens(Field field) const = 0;
  // max_doc summed over all segments (deleted documents included).
  virtual Result<uint64_t, EngineError> total_num_docs() const = 0;
  // Documents holding the term, summed over all segments.
  virtual Result<uint64_t, EngineError> doc_freq(const Term& term) const = 0;
};

// The weight of `terms` (non-empty, all of one field): avgdl = tokens / N;
// one term keeps its idf explanation, several sum their idfs. Errors of the
// source are returned unchanged; n > N is an internal error "N >= n".
Result<Bm25Weight, EngineError> bm25_weight_for_terms(const Bm25StatisticsProvider& stats, std::span<const Term> terms);

}  // namespace sorvane

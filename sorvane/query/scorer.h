#pragma once
// Scorer: a doc set that also scores its current doc (greater is better).
// Callers recognise concrete scorers with dynamic_cast.
//
// A scorer that reads postings ends early (TERMINATED) on damaged bytes;
// `error` then says why, and the walks of Weight report it.

#include <optional>

#include "sorvane/core/engine_error.h"
#include "sorvane/query/doc_set.h"

namespace sorvane {

class Scorer : public DocSet {
 public:
  virtual float score() = 0;
  // Why the scorer ended early; nothing while its data is sound.
  virtual std::optional<EngineError> error() const { return std::nullopt; }
};

}  // namespace sorvane

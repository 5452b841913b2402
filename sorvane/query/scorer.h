#pragma once
// Scorer: a doc set that also scores its current doc (greater is better).
// Callers recognise concrete scorers with dynamic_cast.
//
// A scorer that reads postings ends early (TERMINATED) on damaged bytes;
// `error` then says why, and the walks of Weight report it. A scorer built
// over others reports the first error of any of them, also of one it has
// already dropped as exhausted.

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

// The error of a member cursor of a combining scorer; nothing for a cursor
// type that cannot fail.
template <class Cursor>
std::optional<EngineError> cursor_error(const Cursor& cursor) {
  if constexpr (requires { cursor.error(); }) {
    return cursor.error();
  } else {
    return std::nullopt;
  }
}

}  // namespace sorvane

#pragma once
// Scorer: a doc set that also scores its current doc (greater is better).
// Callers recognise concrete scorers with dynamic_cast.

#include "sorvane/query/doc_set.h"

namespace sorvane {

class Scorer : public DocSet {
 public:
  virtual float score() = 0;
};

}  // namespace sorvane

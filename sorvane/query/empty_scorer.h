#pragma once
// EmptyScorer: the scorer of a segment where a query cannot match. Always
// exhausted; every count and score is 0.

#include "sorvane/query/scorer.h"

namespace sorvane {

class EmptyScorer final : public Scorer {
 public:
  DocId advance() override { return TERMINATED; }
  DocId seek(DocId) override { return TERMINATED; }
  size_t fill_buffer(std::span<DocId, kDocSetBufferLen>) override { return 0; }
  DocId doc() const override { return TERMINATED; }
  uint32_t size_hint() const override { return 0; }
  uint32_t count_alive(const DeleteBitSet&) override { return 0; }
  uint32_t count_all() override { return 0; }
  float score() override { return 0.0f; }
};

}  // namespace sorvane

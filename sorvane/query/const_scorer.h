#pragma once
// ConstScorer: the docs of an inner doc set, each with one fixed score.
//
// The doc-set operations are the inner doc set's; the counts are the
// defaults over the forwarded `doc` and `advance` (the inner counts are not
// called).

#include <memory>

#include "sorvane/query/scorer.h"

namespace sorvane {

class ConstScorer final : public Scorer {
 public:
  ConstScorer(std::unique_ptr<DocSet> inner, float score) : inner_(std::move(inner)), score_(score) {}

  DocId advance() override { return inner_->advance(); }
  DocId seek(DocId target) override { return inner_->seek(target); }
  size_t fill_buffer(std::span<DocId, kDocSetBufferLen> buffer) override { return inner_->fill_buffer(buffer); }
  DocId doc() const override { return inner_->doc(); }
  uint32_t size_hint() const override { return inner_->size_hint(); }
  float score() override { return score_; }
  // The inner set's error when it is a scorer (a bitset cannot fail).
  std::optional<EngineError> error() const override {
    if (const auto* scorer = dynamic_cast<const Scorer*>(inner_.get())) return scorer->error();
    return std::nullopt;
  }

  const DocSet& inner() const { return *inner_; }

 private:
  std::unique_ptr<DocSet> inner_;
  float score_;
};

}  // namespace sorvane

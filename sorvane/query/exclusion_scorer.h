#pragma once
// ExclusionScorer: the documents of a positive scorer that an exclusion doc
// set does not hold (the prohibited clauses of a boolean query).
//
// A doc d is excluded when exclusion.doc() <= d and exclusion.seek(d) is d;
// the exclusion set is never moved when it already stands past d. doc,
// size_hint and score are the positive scorer's. Built standing on the
// first doc that is not excluded (or TERMINATED).

#include <memory>

#include "sorvane/query/scorer.h"

namespace sorvane {

class ExclusionScorer final : public Scorer {
 public:
  ExclusionScorer(std::unique_ptr<Scorer> positive, std::unique_ptr<Scorer> exclusion);

  DocId advance() override;
  DocId seek(DocId target) override;
  DocId doc() const override { return positive_->doc(); }
  uint32_t size_hint() const override { return positive_->size_hint(); }
  float score() override { return positive_->score(); }
  // An exclusion set cut short would let excluded docs through: its error
  // counts as much as the positive scorer's.
  std::optional<EngineError> error() const override {
    if (auto e = positive_->error()) return e;
    return exclusion_->error();
  }

 private:
  bool excluded(DocId d) { return exclusion_->doc() <= d && exclusion_->seek(d) == d; }

  std::unique_ptr<Scorer> positive_;
  std::unique_ptr<Scorer> exclusion_;
};

}  // namespace sorvane

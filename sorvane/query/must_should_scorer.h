#pragma once
// MustShouldScorer: the documents of a required scorer, with the score of
// an optional scorer added where it holds the same document (the Should
// clauses beside Must clauses). What matches is the required scorer's
// alone.
//
// The score is computed on the first `score` after a move and cached for
// the document: summing, 0.0 + required + (optional when it holds the
// doc); no-score, 1.0, though the optional scorer is still moved to the
// doc. The optional scorer is sought only when it stands at or before the
// doc, so it never moves backwards and is never moved once past it.

#include <memory>

#include "sorvane/query/score_combiner.h"
#include "sorvane/query/scorer.h"

namespace sorvane {

template <class Combiner>
class MustShouldScorer final : public Scorer {
 public:
  MustShouldScorer(std::unique_ptr<Scorer> required, std::unique_ptr<Scorer> optional)
      : required_(std::move(required)), optional_(std::move(optional)) {}

  DocId advance() override {
    score_cached_ = false;
    return required_->advance();
  }
  DocId seek(DocId target) override {
    score_cached_ = false;
    return required_->seek(target);
  }
  DocId doc() const override { return required_->doc(); }
  uint32_t size_hint() const override { return required_->size_hint(); }
  uint32_t count_alive(const DeleteBitSet& alive) override {
    score_cached_ = false;
    return required_->count_alive(alive);
  }
  uint32_t count_all() override {
    score_cached_ = false;
    return required_->count_all();
  }

  float score() override {
    if (score_cached_) return cached_score_;
    const DocId d = required_->doc();
    if constexpr (Combiner::kScores) {
      float sum = 0.0f + required_->score();
      if (optional_->doc() <= d && optional_->seek(d) == d) sum += optional_->score();
      cached_score_ = sum;
    } else {
      if (optional_->doc() <= d) optional_->seek(d);
      cached_score_ = 1.0f;
    }
    score_cached_ = true;
    return cached_score_;
  }

  std::optional<EngineError> error() const override {
    if (auto e = required_->error()) return e;
    return optional_->error();
  }

 private:
  std::unique_ptr<Scorer> required_;
  std::unique_ptr<Scorer> optional_;
  bool score_cached_ = false;
  float cached_score_ = 0.0f;
};

}  // namespace sorvane

#pragma once
// Test helper: a scorer over a fixed list of (doc, score) pairs that counts
// how often it is moved, for the tests of the combining scorers.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sorvane/query/scorer.h"

namespace sorvane::testing_support {

struct ScoredDoc {
  DocId doc;
  float score;
};

class ListScorer final : public Scorer {
 public:
  // `postings` in increasing doc order.
  explicit ListScorer(std::vector<ScoredDoc> postings) : postings_(std::move(postings)) {}
  // Every doc scoring `score`.
  ListScorer(const std::vector<DocId>& docs, float score) {
    for (DocId d : docs) postings_.push_back({d, score});
  }

  DocId advance() override {
    ++moves_;
    if (pos_ < postings_.size()) ++pos_;
    return doc();
  }
  DocId seek(DocId target) override {
    ++moves_;
    if (doc() >= target) return doc();
    pos_ = static_cast<size_t>(std::lower_bound(postings_.begin() + static_cast<ptrdiff_t>(pos_), postings_.end(),
                                                target, [](const ScoredDoc& p, DocId t) { return p.doc < t; }) -
                               postings_.begin());
    return doc();
  }
  DocId doc() const override { return pos_ < postings_.size() ? postings_[pos_].doc : TERMINATED; }
  uint32_t size_hint() const override { return static_cast<uint32_t>(postings_.size()); }
  float score() override {
    ++scores_;
    return postings_[pos_].score;
  }

  // Reports `e` once exhausted, as a cursor cut short by damaged data.
  void fail_with(EngineError e) { error_ = std::move(e); }
  std::optional<EngineError> error() const override { return doc() == TERMINATED ? error_ : std::nullopt; }

  // advance and seek calls so far, and score calls.
  uint32_t moves() const { return moves_; }
  uint32_t scores() const { return scores_; }

 private:
  std::vector<ScoredDoc> postings_;
  size_t pos_ = 0;
  uint32_t moves_ = 0;
  uint32_t scores_ = 0;
  std::optional<EngineError> error_;
};

inline std::unique_ptr<Scorer> list_scorer(const std::vector<DocId>& docs, float score = 1.0f) {
  return std::make_unique<ListScorer>(docs, score);
}

// A list scorer that ends with `message` as an invalid-argument error.
inline std::unique_ptr<Scorer> failing_list_scorer(const std::vector<DocId>& docs, const std::string& message) {
  auto s = std::make_unique<ListScorer>(docs, 1.0f);
  s->fail_with(EngineError::invalid_argument(message));
  return s;
}

}  // namespace sorvane::testing_support

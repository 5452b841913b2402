#pragma once
// AllQuery: every document of every segment, deleted ones included (the
// collector filters those out).
//
// Its weight is the same whether scoring is on or off. A scorer gives every
// document the boost it was opened with; the visits give every document 1.0.

#include <memory>

#include "sorvane/query/query.h"

namespace sorvane {

class AllQuery final : public Query {
 public:
  std::unique_ptr<Query> clone_query() const override { return std::make_unique<AllQuery>(); }
  std::string debug_text() const override { return "AllQuery"; }
  EngineResult<std::unique_ptr<Weight>> build_weight(const EnableScoring& scoring) const override;
  void visit_terms(const TermVisitor&) const override {}
};

// Count and unscored visits are the Weight defaults over an AllScorer.
class AllWeight final : public Weight {
 public:
  // Exhausted from the start when the segment has no documents.
  EngineResult<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, float boost) const override;
  // "AllQuery" with value 1.0 for a doc below max_doc.
  EngineResult<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
  EngineResult<void> visit_docs_scored(const SegmentReader& reader, const ScoredDocCallback& callback) const override;
  // Offers documents with 1.0 while the threshold is below 1.0.
  EngineResult<void> top_k_with_pruning(float threshold, const SegmentReader& reader,
                                        const PruningCallback& callback) const override;
};

// The docs 0 .. max_doc - 1, each with one score.
class AllScorer final : public Scorer {
 public:
  AllScorer(uint32_t max_doc, float score) : doc_(max_doc == 0 ? TERMINATED : 0), max_doc_(max_doc), score_(score) {}

  DocId advance() override {
    if (doc_ == TERMINATED) return doc_;
    doc_ = doc_ + 1 < max_doc_ ? doc_ + 1 : TERMINATED;
    return doc_;
  }
  DocId seek(DocId target) override {
    if (doc_ < target) doc_ = target < max_doc_ ? target : TERMINATED;
    return doc_;
  }
  // Full batches of 64 consecutive ids without a per-document test.
  size_t fill_buffer(std::span<DocId, kDocSetBufferLen> buffer) override;
  DocId doc() const override { return doc_; }
  uint32_t size_hint() const override { return max_doc_; }
  uint32_t count_alive(const DeleteBitSet& alive) override;
  uint32_t count_all() override;
  float score() override { return score_; }

 private:
  DocId doc_;
  uint32_t max_doc_;
  float score_;
};

}  // namespace sorvane

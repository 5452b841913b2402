#pragma once
// TermQuery: the documents whose field holds one exact term, scored with
// BM25 over the searcher's statistics.
//
// The record option says what the weight reads from the postings when
// scoring is on; with `Basic` every match scores as one occurrence. With
// scoring off the weight reads doc ids only and scores with the neutral
// BM25 weight.

#include <cstdint>
#include <memory>
#include <string>

#include "sorvane/query/query.h"
#include "sorvane/query/term_scorer.h"
#include "sorvane/schema/field_options.h"
#include "sorvane/schema/term.h"

namespace sorvane {

class TermWeight;

class TermQuery final : public Query {
 public:
  TermQuery(Term term, RecordOption record_option) : term_(std::move(term)), record_option_(record_option) {}

  std::unique_ptr<Query> clone_query() const override { return std::make_unique<TermQuery>(term_, record_option_); }
  // "TermQuery(<term debug text>)".
  std::string debug_text() const override { return "TermQuery(" + term_.debug() + ")"; }
  EngineResult<std::unique_ptr<Weight>> build_weight(const EnableScoring& scoring) const override;
  // A field that is not indexed is the schema error
  // "Field <name> is not indexed.".
  EngineResult<std::unique_ptr<TermWeight>> term_weight(const EnableScoring& scoring) const;
  void visit_terms(const TermVisitor& visitor) const override { visitor(term_, false); }

  const Term& term() const { return term_; }
  RecordOption record_option() const { return record_option_; }

 private:
  Term term_;
  RecordOption record_option_;
};

// What the single-term top-k walk did, for tests and benchmarks.
struct TermTopKStats {
  // Blocks decoded by the walk (the block decoded when the postings are
  // opened is not counted).
  uint32_t blocks_decoded = 0;
};

class TermWeight final : public Weight {
 public:
  TermWeight(Term term, RecordOption record_option, bool scoring_enabled, Bm25Weight bm25)
      : term_(std::move(term)),
        record_option_(record_option),
        scoring_enabled_(scoring_enabled),
        bm25_(std::move(bm25)) {}

  // The term's scorer in the segment; exhausted from the start when the
  // segment lacks the term. Field norms are read only with scoring on and
  // when the field keeps them; otherwise every doc has fieldnorm id 1.
  EngineResult<std::unique_ptr<TermScorer>> term_scorer(const SegmentReader& reader, float boost) const;

  EngineResult<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, float boost) const override;
  // The unboosted BM25 explanation with the context line "Term=<debug>".
  EngineResult<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
  // Without deletions: the dictionary's document frequency (no postings
  // read); with deletions: the alive matches.
  EngineResult<uint32_t> count(const SegmentReader& reader) const override;
  EngineResult<void> visit_docs_scored(const SegmentReader& reader, const ScoredDocCallback& callback) const override;
  EngineResult<void> visit_docs_unscored(const SegmentReader& reader, const DocBatchCallback& callback) const override;
  // Skips, through the skip data alone, every block whose best possible
  // score is below the threshold. A block whose bound equals the threshold
  // is still scanned; a doc whose score equals it is not offered.
  EngineResult<void> top_k_with_pruning(float threshold, const SegmentReader& reader,
                                        const PruningCallback& callback) const override;
  EngineResult<void> top_k_with_pruning(float threshold, const SegmentReader& reader, const PruningCallback& callback,
                                        TermTopKStats* stats) const;

  const Term& term() const { return term_; }
  RecordOption record_option() const { return record_option_; }
  bool scoring_enabled() const { return scoring_enabled_; }
  const Bm25Weight& bm25_weight() const { return bm25_; }

 private:
  Term term_;
  RecordOption record_option_;
  bool scoring_enabled_;
  Bm25Weight bm25_;
};

}  // namespace sorvane

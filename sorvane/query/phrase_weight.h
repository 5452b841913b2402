#pragma once
// PhraseWeight: a phrase query compiled for one searcher. Per segment it
// opens a PhraseScorer over the phrase terms' postings with positions, or
// none when a term is absent from the segment (the phrase cannot occur).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sorvane/query/empty_scorer.h"
#include "sorvane/query/phrase_scorer.h"
#include "sorvane/query/phrase_terms.h"
#include "sorvane/query/weight.h"

namespace sorvane {

class Schema;

// Phrase matching needs positions: a text or JSON field indexed with
// WithFreqsAndPositions. Otherwise the schema error "Applied phrase query
// on field "<name>", which does not have positions indexed".
EngineResult<void> check_positions_indexed(const Schema& schema, Field field);

// The field norms a phrase is scored with: the segment's when scoring and
// the field keeps them, otherwise the constant id 1 for every document.
EngineResult<FieldNormReader> phrase_fieldnorms(const SegmentReader& reader, Field field, bool scoring);

class PhraseWeight final : public Weight {
 public:
  // `similarity`: the BM25 weight over all phrase terms, absent when built
  // without scoring.
  PhraseWeight(std::vector<OffsetTerm> phrase_terms, std::optional<Bm25Weight> similarity, uint32_t slop)
      : phrase_terms_(std::move(phrase_terms)), similarity_(std::move(similarity)), slop_(slop) {}

  // Nothing (a null pointer) when a phrase term is absent from the segment.
  EngineResult<std::unique_ptr<PhraseScorer>> phrase_scorer(const SegmentReader& reader, float boost) const;

  // The phrase scorer, or an empty scorer where the phrase cannot occur.
  EngineResult<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, float boost) const override;
  // "Phrase Scorer" with the unboosted score; with scoring on, one detail:
  // the BM25 explanation with the phrase count as term frequency.
  EngineResult<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
  // The phrase scorer's top-k walk (PhraseScorer::walk_top_k).
  EngineResult<void> top_k_with_pruning(float threshold, const SegmentReader& reader,
                                        const PruningCallback& callback) const override;

  const std::vector<OffsetTerm>& phrase_terms() const { return phrase_terms_; }
  const std::optional<Bm25Weight>& similarity() const { return similarity_; }

 private:
  std::vector<OffsetTerm> phrase_terms_;
  std::optional<Bm25Weight> similarity_;
  uint32_t slop_;
};

// What the two phrase weights share once a segment's scorer is opened (null
// when the segment cannot match).
template <class PhraseLike>
EngineResult<std::unique_ptr<Scorer>> scorer_or_empty(EngineResult<std::unique_ptr<PhraseLike>> opened) {
  if (!opened) return err(std::move(opened).error());
  if (!*opened) return std::unique_ptr<Scorer>(std::make_unique<EmptyScorer>());
  return std::unique_ptr<Scorer>(std::move(*opened));
}

template <class PhraseLike>
EngineResult<Explanation> explain_phrase_match(EngineResult<std::unique_ptr<PhraseLike>> opened, DocId doc,
                                               const char* name, const std::optional<Bm25Weight>& similarity) {
  if (!opened) return err(std::move(opened).error());
  if (!*opened) return err(does_not_match(doc));
  PhraseLike& scorer = **opened;
  if (doc == TERMINATED || doc < scorer.doc() || scorer.seek(doc) != doc) {
    if (auto e = scorer.error()) return err(std::move(*e));
    return err(does_not_match(doc));
  }
  Explanation explanation(name, scorer.score());
  if (similarity) explanation.add_detail(similarity->explain(scorer.fieldnorm_id(), scorer.phrase_count()));
  return explanation;
}

}  // namespace sorvane

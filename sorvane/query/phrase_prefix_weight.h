#pragma once
// PhrasePrefixWeight: a phrase-prefix query with at least one phrase term,
// compiled for one searcher. Per segment it opens a PhrasePrefixScorer over
// the phrase terms' postings and the postings of at most max_expansions
// dictionary terms that begin with the prefix (the first ones in byte
// order), or none when the phrase or the prefix cannot match there.
//
// The prefix alone becomes a RangeWeight instead (see PhrasePrefixQuery).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sorvane/query/phrase_prefix_scorer.h"
#include "sorvane/query/phrase_terms.h"
#include "sorvane/query/weight.h"

namespace sorvane {

class PhrasePrefixWeight final : public Weight {
 public:
  // `similarity`: the BM25 weight over the phrase terms (not the prefix),
  // absent when built without scoring.
  PhrasePrefixWeight(std::vector<OffsetTerm> phrase_terms, OffsetTerm prefix, std::optional<Bm25Weight> similarity,
                     uint32_t max_expansions)
      : phrase_terms_(std::move(phrase_terms)),
        prefix_(std::move(prefix)),
        similarity_(std::move(similarity)),
        max_expansions_(max_expansions) {}

  // Nothing (a null pointer) when the segment cannot match.
  EngineResult<std::unique_ptr<PhrasePrefixScorer>> phrase_prefix_scorer(const SegmentReader& reader,
                                                                         float boost) const;

  // The phrase-prefix scorer, or an empty scorer where nothing can match.
  EngineResult<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, float boost) const override;
  // "Phrase Prefix Scorer" with the unboosted score; with scoring on, one
  // detail: the BM25 explanation with the phrase count as term frequency.
  EngineResult<Explanation> explain(const SegmentReader& reader, DocId doc) const override;

  const std::vector<OffsetTerm>& phrase_terms() const { return phrase_terms_; }
  const OffsetTerm& prefix() const { return prefix_; }
  const std::optional<Bm25Weight>& similarity() const { return similarity_; }
  uint32_t max_expansions() const { return max_expansions_; }

 private:
  std::vector<OffsetTerm> phrase_terms_;
  OffsetTerm prefix_;
  std::optional<Bm25Weight> similarity_;
  uint32_t max_expansions_;
};

}  // namespace sorvane

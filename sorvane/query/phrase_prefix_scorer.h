#pragma once
// PhrasePrefixScorer: the documents of one segment in which a phrase is
// directly followed by one of the prefix's expansions (dictionary terms
// that begin with it).
//
// The phrase part drives the walk: with one phrase term, that term's
// cursor, its positions read at shift (prefix offset - its offset); with
// two or more, a PhraseScorer whose occurrences end at the prefix's
// position (extra offset 1). Expansions are sought only to documents where
// the phrase part matches, and a document matches when some expansion
// stands at the position after an occurrence; the phrase count is the
// number of such (occurrence, expansion) pairs.
//
// Scores: with one phrase term every match scores 1.0 (the boost does not
// enter); with more, the phrase scorer's BM25 weight over the phrase count,
// or 1.0 without scoring.
//
// Damaged postings or positions end the scorer (TERMINATED) and `error`
// then says why.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sorvane/query/phrase_scorer.h"

namespace sorvane {

class PhrasePrefixScorer final : public Scorer {
 public:
  // One phrase term: its postings with positions and shift.
  PhrasePrefixScorer(SegmentPostings single, uint32_t shift, std::vector<SegmentPostings> expansions,
                     uint32_t expansion_shift, FieldNormReader fieldnorms);
  // Two or more phrase terms.
  PhrasePrefixScorer(std::unique_ptr<PhraseScorer> phrase, std::vector<SegmentPostings> expansions,
                     uint32_t expansion_shift, FieldNormReader fieldnorms);

  DocId advance() override;
  DocId seek(DocId target) override;
  DocId doc() const override;
  uint32_t size_hint() const override;
  float score() override;
  std::optional<EngineError> error() const override;

  // Whether the current document of the phrase part has an occurrence
  // followed by an expansion; sets the phrase count.
  bool matches_prefix();
  uint32_t phrase_count() const { return phrase_count_; }
  FieldnormId fieldnorm_id() const { return fieldnorms_.fieldnorm_id(doc()); }

 private:
  // Stands on the first match from the phrase part's current document.
  DocId settle();
  DocId phrase_part_doc() const { return phrase_ ? phrase_->doc() : single_.doc(); }
  bool load(SegmentPostings& postings, uint32_t shift, std::vector<uint32_t>& out);

  std::unique_ptr<PhraseScorer> phrase_;  // null with one phrase term
  SegmentPostings single_ = SegmentPostings::empty();
  uint32_t single_shift_ = 0;
  bool single_loaded_ = false;
  std::vector<uint32_t> phrase_positions_;
  std::vector<SegmentPostings> expansions_;
  uint32_t expansion_shift_;
  std::vector<uint32_t> expansion_positions_;
  uint32_t phrase_count_ = 0;
  FieldNormReader fieldnorms_;
  std::optional<EngineError> error_;
};

}  // namespace sorvane

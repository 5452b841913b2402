#pragma once
// PhraseScorer: the documents of one segment in which the terms of a phrase
// stand at their relative offsets, scored with BM25 over the number of
// phrase occurrences.
//
// Each term's cursor reads positions shifted by extra_offset + (largest
// offset - its offset), so the terms of one occurrence starting at s all
// read s + largest offset + extra_offset: an occurrence is a value every
// term's list shares.
//
// The cursors are walked rarest first (by document frequency, ties in
// phrase order): the first leads, the second follows, the rest are sought
// to the documents both agree on. Positions are decoded only once every
// cursor stands on the same document; the two position lists belong to
// the scorer and are reused. Without a BM25 weight the match test stops
// at the first shared position and every match scores 1.0.
//
// Positions must agree exactly: a slop other than 0 is kept but not used.
//
// Top k (walk_top_k): a phrase occurs in a document at most as often as
// its least frequent term, and a score grows with the count, so the score
// with the smallest term frequency bounds the document's, and the block
// bound of any term's postings block (its best length and frequency, under
// the phrase's weight) bounds every document of that block. Blocks and
// documents whose bound does not exceed the threshold are stepped over
// without decoding them or their positions.
//
// Damaged postings or positions end the scorer (TERMINATED) and `error`
// then says why.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "sorvane/fieldnorm/fieldnorm_reader.h"
#include "sorvane/postings/segment_postings.h"
#include "sorvane/query/bm25.h"
#include "sorvane/query/scorer.h"

namespace sorvane {

// The values two increasing lists share: written back into `left`, counted,
// or only tested for.
void intersect_positions(std::vector<uint32_t>& left, const std::vector<uint32_t>& right);
uint32_t count_common_positions(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right);
bool share_a_position(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right);

class PhraseScorer final : public Scorer {
 public:
  // At least two (offset, postings opened with positions). Stands on the
  // first match afterwards.
  // `written_avgdl`: the average field length the segment's block bounds
  // were chosen with, when it differs from the weight's (see
  // BlockSegmentPostings::block_max_score).
  PhraseScorer(std::vector<std::pair<size_t, SegmentPostings>> postings, std::optional<Bm25Weight> similarity,
               FieldNormReader fieldnorms, uint32_t slop, uint32_t extra_offset,
               std::optional<float> written_avgdl = std::nullopt);

  DocId advance() override;
  // A target at or before the current match keeps it.
  DocId seek(DocId target) override;
  DocId doc() const override { return error_ ? TERMINATED : cursors_[0].doc(); }
  // The lead's document frequency.
  uint32_t size_hint() const override { return cursors_[0].doc_freq(); }
  // 1.0 without a BM25 weight; else the BM25 score with the phrase count
  // as term frequency.
  float score() override;
  std::optional<EngineError> error() const override;

  // Offers, in doc order from the current match, every match whose score is
  // above the threshold current at that moment; the callback's result is
  // the new threshold. Without a positive BM25 weight every match is
  // offered. The scorer is spent afterwards.
  void walk_top_k(float threshold, const std::function<float(DocId, float)>& callback);

  // Whether the current document (where every cursor agrees) holds the
  // phrase; counts the occurrences when scoring.
  bool phrase_match();
  // Occurrences in the current document (counted only when scoring).
  uint32_t phrase_count() const { return phrase_count_; }
  FieldnormId fieldnorm_id() const { return fieldnorms_.fieldnorm_id(doc()); }
  const std::optional<Bm25Weight>& similarity() const { return similarity_; }
  // After a match: the positions common to every term but the last, and
  // the last term's positions; the values both share end the occurrences.
  const std::vector<uint32_t>& left_positions() const { return left_; }
  const std::vector<uint32_t>& right_positions() const { return right_; }

 private:
  // Seeks every cursor until all stand on one document, from `candidate`.
  DocId align(DocId candidate);
  // The next document where every cursor agrees, after the lead moved to
  // `candidate`.
  DocId agree_from(DocId candidate);
  DocId first_match_from(DocId aligned);
  // Appends cursor i's shifted positions; false (and the scorer ends) on
  // damaged positions.
  bool load(size_t i, std::vector<uint32_t>& out);
  void fail(EngineError error);
  // The first doc >= `candidate` that some term's block bound does not rule
  // out (TERMINATED when none is left); moves skip readers only.
  DocId skip_weak_blocks(DocId candidate, float threshold);

  std::vector<SegmentPostings> cursors_;  // rarest first
  std::vector<uint32_t> shifts_;          // per cursor
  std::vector<uint32_t> left_;
  std::vector<uint32_t> right_;
  uint32_t phrase_count_ = 0;
  FieldNormReader fieldnorms_;
  std::optional<Bm25Weight> similarity_;
  std::optional<Bm25Weight> written_;  // normalisers of the block bounds
  [[maybe_unused]] uint32_t slop_;     // kept, not used (see above)
  std::optional<EngineError> error_;
};

}  // namespace sorvane

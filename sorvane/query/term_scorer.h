#pragma once
// TermScorer: one term's postings in one segment, scored with BM25.
//
// score = multiplier * tf / (tf + cache[f]) with f the document's fieldnorm
// id and tf its term frequency (1 when the postings were opened without
// frequencies). The multiplier already carries the boost the scorer was
// opened with.

#include <cstdint>
#include <optional>

#include "sorvane/fieldnorm/fieldnorm_reader.h"
#include "sorvane/postings/segment_postings.h"
#include "sorvane/query/bm25.h"
#include "sorvane/query/scorer.h"

namespace sorvane {

class TermScorer final : public Scorer {
 public:
  // `written_avgdl`: the average field length the segment's block bounds
  // were chosen with (its own), when it differs from `bm25`'s. Its
  // normalisers are computed on the first block bound asked for: most
  // scorers never read one.
  TermScorer(SegmentPostings postings, FieldNormReader fieldnorms, Bm25Weight bm25,
             std::optional<float> written_avgdl = std::nullopt)
      : postings_(std::move(postings)),
        fieldnorms_(std::move(fieldnorms)),
        bm25_(std::move(bm25)),
        written_avgdl_(written_avgdl) {}

  DocId advance() override { return postings_.advance(); }
  // A target at or before the current doc leaves the cursor in place.
  DocId seek(DocId target) override { return postings_.seek(target); }
  size_t fill_buffer(std::span<DocId, kDocSetBufferLen> buffer) override { return postings_.fill_buffer(buffer); }
  DocId doc() const override { return postings_.doc(); }
  // The term's document frequency in the segment, deleted docs included.
  uint32_t size_hint() const override { return postings_.doc_freq(); }
  uint32_t count_alive(const DeleteBitSet& alive) override { return postings_.count(alive); }
  uint32_t count_all() override { return postings_.count_including_deleted(); }
  // The current doc must not be TERMINATED.
  float score() override { return bm25_.score(fieldnorm_id(), term_freq()); }

  uint32_t term_freq() const { return postings_.term_freq(); }
  // Whether the scores use real term frequencies: the postings decode them.
  // Postings without documents count as reading them, having none to read.
  bool reads_term_freqs() const {
    return postings_.block_cursor().freq_reading_option() == FreqReadingOption::ReadFreq || doc() == TERMINATED;
  }
  FieldnormId fieldnorm_id() const { return fieldnorms_.fieldnorm_id(doc()); }
  // The best score any doc of the current block can reach (cached per
  // block by the block cursor).
  float block_max_score() {
    if (written_avgdl_ && !written_) written_ = Bm25Weight::normalisers(*written_avgdl_);
    return postings_.block_cursor().block_max_score(fieldnorms_, bm25_, written_ ? &*written_ : nullptr);
  }

  // The best score any doc from the current block on can reach
  // (BlockSegmentPostings::max_score_ahead).
  float max_score_ahead() {
    if (written_avgdl_ && !written_) written_ = Bm25Weight::normalisers(*written_avgdl_);
    return postings_.block_cursor().max_score_ahead(fieldnorms_, bm25_, written_ ? &*written_ : nullptr);
  }

  SegmentPostings& postings() { return postings_; }
  const FieldNormReader& fieldnorm_reader() const { return fieldnorms_; }
  const Bm25Weight& bm25_weight() const { return bm25_; }
  // Why the postings ended early on damaged bytes; nothing while sound.
  std::optional<EngineError> error() const override { return postings_.error(); }

 private:
  SegmentPostings postings_;
  FieldNormReader fieldnorms_;
  Bm25Weight bm25_;
  std::optional<float> written_avgdl_;
  std::optional<Bm25Weight> written_;
};

}  // namespace sorvane

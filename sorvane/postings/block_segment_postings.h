#pragma once
// BlockSegmentPostings: a cursor over one term's postings, a block of up to
// 128 documents (and their term frequencies) at a time.
//
// A term's postings bytes are [VInt skip length L, L skip bytes] (only with
// 128 docs or more), then the blocks. Full blocks are bit-packed document
// deltas (minus one when the entry's strict-delta flag is set), followed by
// the packed (tf - 1) values when the entries carry frequencies; the tail
// holds plain VInt gaps, then, when recorded, the raw tfs as VInts.
//
// The skip entries' record option is Basic when L < (doc_freq / 128) * 8
// (the term was written without frequencies), else the field's option.
// Frequencies are then: not stored (NoFreq), stored but stepped over
// (SkipFreq, when the caller asked for Basic) or decoded (ReadFreq). Slots
// whose frequencies are not decoded read 1.
//
// The buffers are fixed 128-slot arrays; unused doc slots hold TERMINATED,
// so a branch-free search over all 128 slots needs no length check. A block
// is decoded only when asked for (load_block); moving block to block reads
// only skip entries. Every offset is checked against the term's bytes: a
// damaged block ends the cursor as if exhausted and `error()` tells why.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sorvane-common/owned_bytes.h"
#include "sorvane/core/doc_id.h"
#include "sorvane/core/engine_error.h"
#include "sorvane/fieldnorm/fieldnorm_reader.h"
#include "sorvane/postings/skip_reader.h"
#include "sorvane/query/bm25.h"
#include "sorvane/schema/field_options.h"

namespace sorvane {

enum class FreqReadingOption : uint8_t {
  NoFreq = 0,    // the postings hold no frequencies
  SkipFreq = 1,  // stored, stepped over
  ReadFreq = 2,  // decoded
};

class BlockSegmentPostings {
 public:
  // Opens the postings of a term of `doc_freq` documents from its bytes,
  // in a field recording `field_option`, reading what `requested` asks for.
  // Positioned on its first block, decoded. A skip length that runs past
  // the bytes or is too short for its entries is refused.
  static EngineResult<BlockSegmentPostings> open(uint32_t doc_freq, OwnedBytes term_bytes, RecordOption field_option,
                                                 RecordOption requested);
  // Postings without documents (a term the segment lacks).
  static BlockSegmentPostings empty();

  // Decodes the current block unless it already is.
  void load_block() {
    if (!block_loaded_) load_block_slow();
  }
  // Moves to the next block and decodes it.
  void advance();
  // Moves the skip reader to the first block whose last doc is >= target
  // without decoding anything; true when it moved (the block is then not
  // loaded until load_block).
  bool shallow_seek(DocId target) {
    if (!skip_reader_.seek(target)) return false;
    block_loaded_ = false;
    block_max_score_cache_.reset();
    return true;
  }

  // The decoded docs and frequencies of the current block.
  std::span<const uint32_t> docs() const { return {docs_, doc_len_}; }
  std::span<const uint32_t> freqs() const { return {freqs_, freq_len_}; }
  // All 128 doc slots (TERMINATED past the block's documents).
  const uint32_t* doc_slots() const { return docs_; }
  const uint32_t* freq_slots() const { return freqs_; }
  uint32_t doc_freq() const { return doc_freq_; }
  // Positions of the term held by the blocks before the current one.
  uint64_t position_offset() const { return skip_reader_.position_offset(); }
  const SkipReader& skip_reader() const { return skip_reader_; }
  FreqReadingOption freq_reading_option() const { return freq_reading_; }
  bool block_loaded() const { return block_loaded_; }
  // Changes whenever the decoded slots change (each block decoded, and a
  // failure), so a reader of the slots can tell its block from the next.
  uint64_t block_generation() const { return generation_; }

  // The largest score a document of the current block can reach: the
  // block's stored (fieldnorm id, tf) for a full block; for the tail, the
  // best of its documents once decoded. Where neither is known (a tail not
  // decoded yet, a full block stored without its pair) the term's bound
  // Bm25Weight::max_score (the tail's is not cached). Computed at most
  // once per block.
  //
  // The stored pair was chosen with the normalisers of the segment's own
  // average field length. `written` gives those normalisers when the
  // scores use another average (the searcher's over several segments):
  // the pair may then not be the block's best under `bm25`, and the bound
  // comes from the pair's factor M = tf / (tf + cache) under `written`
  // instead. With r = min(1, avgdl(written) / avgdl(bm25)), every document
  // of the block has cache_bm25 >= r * cache_written >= r * tf * (1/M - 1),
  // so its factor under `bm25` is at most 1 / (1 + r * (1/M - 1)); a
  // relative margin of 1e-5 covers the rounding of both computations.
  float block_max_score(const FieldNormReader& fieldnorms, const Bm25Weight& bm25, const Bm25Weight* written = nullptr);

  // The largest block_max_score of the current block and every block after
  // it: a bound on the score of any document still ahead, usually far
  // below the term's max_score. Reads the skip entries of the blocks left
  // and decodes the tail; the cursor itself does not move. The term's
  // max_score when the walk meets damaged bytes.
  float max_score_ahead(const FieldNormReader& fieldnorms, const Bm25Weight& bm25,
                        const Bm25Weight* written = nullptr) const;

  // Why the cursor stopped early on damaged bytes; nothing while sound.
  std::optional<EngineError> error() const;

 private:
  BlockSegmentPostings() = default;
  void load_block_slow();
  void load_bit_packed(const BlockInfo& info);
  void load_tail(uint32_t num_docs);
  void fail(const char* why);

  alignas(64) uint32_t docs_[kPostingsBlockLen];
  alignas(64) uint32_t freqs_[kPostingsBlockLen];
  uint32_t doc_len_ = 0;
  uint32_t freq_len_ = 0;
  OwnedBytes data_;  // the blocks: the term's bytes after the skip data
  SkipReader skip_reader_;
  uint32_t doc_freq_ = 0;
  FreqReadingOption freq_reading_ = FreqReadingOption::NoFreq;
  bool block_loaded_ = false;
  uint64_t generation_ = 0;
  std::optional<float> block_max_score_cache_;
  const char* failure_ = nullptr;
};

}  // namespace sorvane

#pragma once
// SegmentPostings: a cursor over one term's documents in one segment, with
// their term frequencies and, when opened for them, their positions.
//
// A doc set: a new cursor stands on its first document (TERMINATED when
// there is none); `advance` moves to the next and returns it; `seek` returns
// the first document >= target and never moves backwards; past the last
// document every call returns TERMINATED. It walks the blocks of a
// BlockSegmentPostings with `cur`, the slot of the current document.
//
// No allocation happens per block or document. Damaged postings end the
// cursor early (TERMINATED) and `error()` then says why.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sorvane-common/delete_bitset.h"
#include "sorvane/postings/block_segment_postings.h"
#include "sorvane/postings/position_reader.h"

namespace sorvane {

class SegmentPostings {
 public:
  static constexpr size_t kBufferLen = 64;

  SegmentPostings(BlockSegmentPostings block, std::optional<PositionReader> positions)
      : block_(std::move(block)), positions_(std::move(positions)) {}
  // The postings of a term the segment lacks.
  static SegmentPostings empty() { return SegmentPostings(BlockSegmentPostings::empty(), std::nullopt); }

  DocId doc() const { return block_.doc_slots()[cur_]; }

  DocId advance() {
    if (cur_ < kPostingsBlockLen - 1 && block_.block_loaded()) [[likely]] {
      ++cur_;
    } else {
      next_block();
    }
    return doc();
  }

  DocId seek(DocId target) {
    if (block_.block_loaded() && doc() >= target) return doc();
    block_.shallow_seek(target);
    block_.load_block();
    // First slot >= target: seven halving steps over the 128 slots, which
    // are padded with TERMINATED (>= any target).
    const uint32_t* docs = block_.doc_slots();
    uint32_t start = 0;
    start += docs[start + 63] < target ? 64 : 0;
    start += docs[start + 31] < target ? 32 : 0;
    start += docs[start + 15] < target ? 16 : 0;
    start += docs[start + 7] < target ? 8 : 0;
    start += docs[start + 3] < target ? 4 : 0;
    start += docs[start + 1] < target ? 2 : 0;
    start += docs[start] < target ? 1 : 0;
    cur_ = start;
    return doc();
  }

  uint32_t size_hint() const { return block_.doc_freq(); }
  uint32_t doc_freq() const { return block_.doc_freq(); }
  // The current document's term frequency; 1 when frequencies are not read.
  uint32_t term_freq() const { return block_.freq_slots()[cur_]; }

  // Writes the current document and advances, up to 64 documents or the
  // end; the last advance's document stays current. 0 when exhausted.
  size_t fill_buffer(std::span<DocId, kBufferLen> buffer);
  // Walks to the end counting documents alive in `alive` (bit doc % 8 of
  // byte doc / 8). A document beyond the bitset (damage) ends the walk.
  uint32_t count(const DeleteBitSet& alive);
  uint32_t count_including_deleted();

  // Appends the current document's positions, each plus `offset`, to
  // `out`. Without positions nothing happens. On damaged positions `out`
  // is left as it was. Calls moving forward through a block cost their
  // own documents' frequencies (a running index is kept per block).
  EngineResult<void> load_positions(uint32_t offset, std::vector<uint32_t>& out);
  bool has_positions() const { return positions_.has_value(); }

  BlockSegmentPostings& block_cursor() { return block_; }
  const BlockSegmentPostings& block_cursor() const { return block_; }
  std::optional<EngineError> error() const { return block_.error(); }

 private:
  void next_block() {
    // A block left undecoded by a shallow seek is the next one to walk.
    if (block_.block_loaded()) {
      block_.advance();
    } else {
      block_.load_block();
    }
    cur_ = 0;
  }

  BlockSegmentPostings block_;
  std::optional<PositionReader> positions_;
  uint32_t cur_ = 0;
  // The index into the term's positions of the first position of slot
  // `positions_slot_`, valid while the block is `positions_generation_`.
  uint64_t positions_generation_ = ~uint64_t{0};
  uint32_t positions_slot_ = 0;
  uint64_t positions_index_ = 0;
};

}  // namespace sorvane

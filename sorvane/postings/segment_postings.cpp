/*
 * Walks a term's documents in 64-document batches, counts them, and decodes the current document's
 * positions. The walks start at the current document and use it up, so a count covers only what is
 * left of the cursor.
 */
#include "sorvane/postings/segment_postings.h"

namespace sorvane {

size_t SegmentPostings::fill_buffer(std::span<DocId, kBufferLen> buffer) {
  size_t n = 0;
  DocId d = doc();
  while (d != TERMINATED && n < kBufferLen) {
    buffer[n++] = d;
    d = advance();
  }
  // The document in `d` was not written when the buffer filled up; it stays current and opens the
  // next batch.
  return n;
}

uint32_t SegmentPostings::count(const DeleteBitSet& alive) {
  uint32_t n = 0;
  for (DocId d = doc(); d != TERMINATED; d = advance()) {
    if (d >= alive.num_bits()) break;
    n += alive.is_alive(d) ? 1 : 0;
  }
  return n;
}

uint32_t SegmentPostings::count_including_deleted() {
  uint32_t n = 0;
  for (DocId d = doc(); d != TERMINATED; d = advance()) ++n;
  return n;
}

EngineResult<void> SegmentPostings::load_positions(uint32_t offset, std::vector<uint32_t>& out) {
  if (!positions_ || doc() == TERMINATED) return ok();
  const uint32_t* freqs = block_.freq_slots();
  // A new block, or a step back within one, restarts the running index at the block's first
  // position.
  if (positions_generation_ != block_.block_generation() || positions_slot_ > cur_) {
    positions_generation_ = block_.block_generation();
    positions_slot_ = 0;
    positions_index_ = block_.position_offset();
  }
  for (; positions_slot_ < cur_; ++positions_slot_) positions_index_ += freqs[positions_slot_];
  const uint64_t index = positions_index_;
  const uint32_t tf = freqs[cur_];
  // Checked before the resize, so a damaged frequency cannot grow `out`.
  if (index + tf > positions_->max_values()) {
    return err(
        EngineError::data_corruption(DataCorruption::comment_only("positions wanted past the term's positions")));
  }
  const size_t start = out.size();
  out.resize(start + tf);
  if (auto r = positions_->read(index, std::span<uint32_t>(out).subspan(start)); !r) {
    out.resize(start);
    return r;
  }
  uint32_t position = offset;
  // Stored values are gaps: 3, 4 with offset 10 become 13, 17.
  for (size_t i = start; i < out.size(); ++i) out[i] = position += out[i];
  return ok();
}

}  // namespace sorvane

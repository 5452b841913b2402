/*
 * Packs position deltas in blocks of 128 as they arrive and, when a term closes, appends the rest
 * as VInts and puts the width header in front.
 */
#include "sorvane/postings/positions_serializer.h"

#include "sorvane-common/vint.h"

namespace sorvane {

void PositionsSerializer::write_all(std::span<const uint32_t> deltas) {
  for (uint32_t v : deltas) {
    block_[block_len_++] = v;
    if (block_len_ == kBlockLen) {
      const std::span<const uint32_t, kBlockLen> block(block_, kBlockLen);
      const uint8_t num_bits = block_num_bits(block);
      bit_widths_.push_back(num_bits);
      pack_block(block, num_bits, packed_);
      block_len_ = 0;
    }
  }
}

IoResult<void> PositionsSerializer::close_term(Writer& out) {
  for (size_t i = 0; i < block_len_; ++i) write_vint(block_[i], packed_);
  block_len_ = 0;
  head_.clear();
  write_vint(bit_widths_.size(), head_);
  head_.insert(head_.end(), bit_widths_.begin(), bit_widths_.end());
  // The widths are complete only now, so the header is inserted before this term's blocks.
  // term_start_ keeps it behind the ended terms still held.
  packed_.insert(packed_.begin() + static_cast<std::ptrdiff_t>(term_start_), head_.begin(), head_.end());
  written_ += packed_.size() - term_start_;
  bit_widths_.clear();
  if (packed_.size() >= kWriteRun) return flush(out);
  term_start_ = packed_.size();
  return ok();
}

IoResult<void> PositionsSerializer::flush(Writer& out) {
  auto r = out.write_all(packed_);
  packed_.clear();
  term_start_ = 0;
  return r;
}

}  // namespace sorvane

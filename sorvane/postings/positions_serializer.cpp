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
  if (auto r = out.write_all(head_); !r) return r;
  if (auto r = out.write_all(packed_); !r) return r;
  written_ += head_.size() + packed_.size();
  bit_widths_.clear();
  packed_.clear();
  return ok();
}

}  // namespace sorvane

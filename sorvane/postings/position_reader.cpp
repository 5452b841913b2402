/*
 * Reads runs of position values out of a term's packed blocks and VInt tail. read first brings the
 * anchor to the block holding the offset, through skip_blocks, then copies from the one decoded
 * block and has load_block replace it as the run goes on. Block indexes are relative to the
 * anchor, so the anchor has to be in place before a block is loaded.
 */
#include "sorvane/postings/position_reader.h"

#include <algorithm>
#include <cstring>

#include "sorvane-common/vint.h"
#include "sorvane/core/corruption.h"
#include "sorvane/postings/block_packer.h"

namespace sorvane {

EngineResult<PositionReader> PositionReader::open(OwnedBytes term_positions) {
  std::span<const uint8_t> cursor = term_positions.bytes();
  auto num_widths = read_vint(cursor);
  if (!num_widths) return err(EngineError::io_error(num_widths.error()));
  // Each width takes one byte, so a count above the bytes left is damage. Checking it first keeps
  // the cast and the sum below in range.
  if (*num_widths > cursor.size()) return err(EngineError::io_error(IoError::unexpected_eof()));
  const size_t widths_start = term_positions.len() - cursor.size();
  const size_t widths_end = widths_start + static_cast<size_t>(*num_widths);
  return PositionReader(term_positions.slice(widths_start, widths_end), term_positions.slice_from(widths_end));
}

EngineResult<void> PositionReader::skip_blocks(uint64_t blocks) {
  if (blocks > bit_widths_.len() - anchor_width_) return err(corruption("positions wanted past the term's blocks"));
  for (uint64_t i = 0; i < blocks; ++i) anchor_byte_ += packed_block_len(bit_widths_[anchor_width_ + i]);
  anchor_width_ += static_cast<size_t>(blocks);
  anchor_offset_ += blocks * 128;
  return ok();
}

EngineResult<void> PositionReader::load_block(uint64_t index) {
  // Forgets the old block first: a failure below may leave the buffer half overwritten, and the
  // next read must not take it for a decoded block.
  block_offset_ = kNoBlock;
  const size_t widths_left = bit_widths_.len() - anchor_width_;
  size_t byte = anchor_byte_;
  const uint64_t summed = std::min<uint64_t>(index, widths_left);
  for (uint64_t i = 0; i < summed; ++i) byte += packed_block_len(bit_widths_[anchor_width_ + i]);
  if (byte > positions_.len()) return err(corruption("a positions block runs past the term's positions"));
  if (index < widths_left) {
    const uint8_t width = bit_widths_[anchor_width_ + static_cast<size_t>(index)];
    if (width > 32 || positions_.len() - byte < packed_block_len(width)) {
      return err(corruption("a damaged positions block"));
    }
    unpack_block(positions_.data() + byte, width, std::span<uint32_t, kBlockLen>(buffer_, kBlockLen));
    buffer_len_ = 128;
  } else if (index == widths_left) {
    // The tail has no stored count; it runs to the end of the bytes or to 128 values.
    std::span<const uint8_t> cursor = positions_.bytes().subspan(byte);
    buffer_len_ = 0;
    while (!cursor.empty() && buffer_len_ < 128) {
      auto value = read_u32_vint_checked(cursor);
      if (!value) return err(corruption("a damaged positions tail"));
      buffer_[buffer_len_++] = *value;
    }
  } else {
    return err(corruption("positions wanted past the term's positions"));
  }
  block_offset_ = anchor_offset_ + 128 * index;
  return ok();
}

EngineResult<void> PositionReader::read(uint64_t offset, std::span<uint32_t> out) {
  if (offset < anchor_offset_) {
    anchor_width_ = 0;
    anchor_byte_ = 0;
    anchor_offset_ = 0;
    block_offset_ = kNoBlock;
  }
  if (block_offset_ != kNoBlock && block_offset_ <= offset && offset < block_offset_ + 128) {
    // The block is in the buffer: only the anchor moves up to it.
    if (auto r = skip_blocks((block_offset_ - anchor_offset_) / 128); !r) return r;
  } else {
    if (auto r = skip_blocks((offset - anchor_offset_) / 128); !r) return r;
    if (auto r = load_block(0); !r) return r;
  }
  // Reading 50 values from offset 250 of 300 starts at slot 122 of block 1, takes 6 values there,
  // then loads the block after the anchor, the tail, for the other 44.
  uint64_t slot = offset % 128;
  uint64_t next_block = 1;
  size_t written = 0;
  while (written < out.size()) {
    if (slot >= buffer_len_) {
      // The tail holds fewer than 128 values: more positions were wanted
      // than the term has.
      if (buffer_len_ < 128) return err(corruption("positions wanted past the term's positions"));
      if (auto r = load_block(next_block++); !r) return r;
      slot = 0;
      continue;
    }
    const size_t n = std::min<size_t>(out.size() - written, buffer_len_ - slot);
    std::memcpy(out.data() + written, buffer_ + slot, n * sizeof(uint32_t));
    written += n;
    slot += n;
  }
  return ok();
}

}  // namespace sorvane

/*
 * Turns strictly increasing row numbers into the serialized optional index as they arrive. Offsets
 * gather in memory until a row of another block comes in; that writes the gathered block and notes
 * its descriptor. finish does the same for the last block, then appends the descriptors and their
 * count. The byte total kept along the way is what finish returns.
 */
#include "sorvane-columnar/optional_index_writer.h"

#include <bit>

#include "sorvane-columnar/optional_index.h"
#include "sorvane-common/fatal.h"
#include "sorvane-common/little_endian.h"
#include "sorvane-common/vint.h"

namespace sorvane::columnar {

IoResult<uint64_t> optional_index_write_block(std::span<const uint16_t> offsets, Writer& out) {
  if (offsets.size() < kDenseBlockThreshold) {
    std::vector<uint8_t> bytes;
    bytes.reserve(2 * offsets.size());
    for (uint16_t offset : offsets) write_u16(offset, bytes);
    SORVANE_TRY(out.write_all(bytes));
    return static_cast<uint64_t>(bytes.size());
  }
  // Dense: every word with the number of set bits in the words before it;
  // words after the last row are 0 with the block's full count.
  std::vector<uint8_t> bytes(kDenseBlockBytes, 0);
  uint64_t words[kDenseBlockWords] = {};
  // Offset 130 sets bit 2 of word 2, since 130 >> 6 = 2 and 130 & 63 = 2.
  for (uint16_t offset : offsets) words[offset >> 6] |= uint64_t{1} << (offset & 63);
  uint32_t rank = 0;
  for (uint32_t e = 0; e < kDenseBlockWords; ++e) {
    store_u64_le(bytes.data() + e * kDenseEntryBytes, words[e]);
    // The rank fits in 16 bits: even the last entry follows at most 1,023 full words, or 65,472
    // rows.
    store_u16_le(bytes.data() + e * kDenseEntryBytes + 8, static_cast<uint16_t>(rank));
    rank += static_cast<uint32_t>(std::popcount(words[e]));
  }
  SORVANE_TRY(out.write_all(bytes));
  return static_cast<uint64_t>(kDenseBlockBytes);
}

IoResult<void> OptionalIndexWriter::start() {
  started_ = true;
  std::vector<uint8_t> header;
  write_vint(num_rows_, header);
  written_ += header.size();
  return out_.write_all(header);
}

IoResult<void> OptionalIndexWriter::flush_block() {
  if (offsets_.empty()) return ok();
  SORVANE_ASSIGN_OR_RETURN(auto written, optional_index_write_block(offsets_, out_));
  written_ += written;
  // Storing the count minus one lets a full block of 65,536 fit in the upper 16 bits. The early
  // return above keeps the subtraction from wrapping at 0.
  descriptors_.push_back(block_num_ | (static_cast<uint32_t>(offsets_.size() - 1) << 16));
  offsets_.clear();
  return ok();
}

IoResult<void> OptionalIndexWriter::add_row(uint32_t row) {
  if (row >= num_rows_ || (last_row_ && row <= *last_row_)) {
    return err(IoError::invalid_data("Optional index rows must increase and stay below the row count"));
  }
  last_row_ = row;
  if (!started_) {
    if (auto r = start(); !r) return r;
  }
  const uint32_t block_num = row >> 16;
  // Block 0 is current from the start, so a first row of 70,000 flushes an empty block, which
  // writes nothing, before block 1 becomes current.
  if (block_num != block_num_) {
    if (auto r = flush_block(); !r) return r;
    block_num_ = block_num;
  }
  offsets_.push_back(static_cast<uint16_t>(row & 0xFFFF));
  return ok();
}

IoResult<uint64_t> OptionalIndexWriter::finish() {
  // With no rows added, the row count still has to be written before the tail.
  if (!started_) {
    SORVANE_TRY(start());
  }
  SORVANE_TRY(flush_block());
  std::vector<uint8_t> tail;
  for (uint32_t descriptor : descriptors_) write_u32(descriptor, tail);
  write_u16(static_cast<uint16_t>(descriptors_.size()), tail);
  SORVANE_TRY(out_.write_all(tail));
  written_ += tail.size();
  return written_;
}

IoResult<uint64_t> serialize_optional_index(std::span<const uint32_t> rows, uint32_t num_rows, Writer& out) {
  OptionalIndexWriter writer(num_rows, out);
  for (uint32_t row : rows) {
    SORVANE_TRY(writer.add_row(row));
  }
  return writer.finish();
}

}  // namespace sorvane::columnar

/*
 * Steps through a term's skip entries while keeping the running byte and position offsets of the
 * current block. The constructor and `advance` both choose between `read_entry` for a full block
 * and a tail for fewer than 128 documents, and a damaged entry goes through `fail` into the
 * exhausted state.
 */
#include "sorvane/postings/skip_reader.h"

#include "sorvane-common/little_endian.h"

namespace sorvane {

SkipReader::SkipReader(OwnedBytes skip_bytes, uint32_t doc_freq, RecordOption option)
    : owner_(std::move(skip_bytes)), remaining_(owner_.bytes()), option_(option), remaining_docs_(doc_freq) {
  if (doc_freq < kPostingsBlockLen) {
    last_doc_in_block_ = TERMINATED;
    block_info_ = BlockInfo::tail(doc_freq);
  } else {
    read_entry();
  }
}

void SkipReader::exhaust() {
  remaining_ = {};
  remaining_docs_ = 0;
  byte_offset_ = kExhaustedOffset;
  last_doc_in_block_ = TERMINATED;
  block_info_ = BlockInfo::tail(0);
}

void SkipReader::read_entry() {
  const size_t len = skip_entry_len(option_);
  if (remaining_.size() < len) return fail();
  const uint8_t* p = remaining_.data();
  BlockInfo info;
  info.bit_packed = true;
  last_doc_in_block_ = load_u32_le(p);
  info.doc_num_bits = p[4] & 0x3f;
  info.strict_delta = (p[4] & 0x40) != 0;
  auto wand_tf = [](uint8_t stored) { return stored == 255 ? ~uint32_t{0} : uint32_t{stored}; };
  if (option_ == RecordOption::WithFreqs) {
    info.tf_num_bits = p[5];
    info.block_wand_fieldnorm_id = p[6];
    info.block_wand_term_freq = wand_tf(p[7]);
  } else if (option_ == RecordOption::WithFreqsAndPositions) {
    info.tf_num_bits = p[5];
    info.tf_sum = load_u32_le(p + 6);
    info.block_wand_fieldnorm_id = p[10];
    info.block_wand_term_freq = wand_tf(p[11]);
  }
  remaining_ = remaining_.subspan(len);
  // A real entry's last doc must stay below TERMINATED, the value that marks the tail and ends
  // every `seek` loop.
  if (info.doc_num_bits > 32 || info.tf_num_bits > 32 || last_doc_in_block_ >= TERMINATED) return fail();
  block_info_ = info;
}

void SkipReader::advance() {
  if (!block_info_.bit_packed) {
    remaining_docs_ = 0;
    byte_offset_ = kExhaustedOffset;
    last_doc_in_previous_block_ = last_doc_in_block_;
    last_doc_in_block_ = TERMINATED;
    block_info_ = BlockInfo::tail(0);
    return;
  }
  remaining_docs_ -= kPostingsBlockLen;
  // 128 values of b bits take 16 * b bytes: 7 doc bits and 3 tf bits step over 160 bytes. Both
  // offsets need the old block_info_, so they move before `read_entry` replaces it.
  byte_offset_ += uint64_t{16} * (block_info_.doc_num_bits + block_info_.tf_num_bits);
  position_offset_ += block_info_.tf_sum;
  last_doc_in_previous_block_ = last_doc_in_block_;
  // With 256 documents the second advance leaves 0, giving an empty tail.
  if (remaining_docs_ < kPostingsBlockLen) {
    last_doc_in_block_ = TERMINATED;
    block_info_ = BlockInfo::tail(remaining_docs_);
  } else {
    read_entry();
  }
}

}  // namespace sorvane

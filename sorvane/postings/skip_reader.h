#pragma once
// SkipReader: walks the skip entries of one term's postings, one full block
// of 128 documents at a time, without decoding any block.
//
// Entry layout (see postings_serializer.h), chosen by the entries' record
// option:
//   Basic                  5 bytes: u32 LE last doc; u8 doc bits (low 6
//                          bits) | strict-delta flag (bit 6)
//   WithFreqs              8 bytes: the 5 above; u8 tf bits; u8 block-max
//                          fieldnorm id; u8 block-max tf
//   WithFreqsAndPositions 12 bytes: the 5 above; u8 tf bits; u32 LE sum of
//                          the block's tfs; u8 fieldnorm id; u8 tf
// A stored block-max tf of 255 reads as the largest u32 (the tf was clamped).
//
// The reader knows the current block: its last doc (TERMINATED for the tail,
// the block of fewer than 128 docs that has no entry), where its bytes start
// within the term's postings bytes, how many positions precede it, and its
// BlockInfo. A damaged entry (too few bytes left, a bit width above 32)
// ends the walk as if the postings were exhausted and marks the reader
// corrupted; it never reads outside its bytes.

#include <cstdint>
#include <span>

#include "sorvane-common/owned_bytes.h"
#include "sorvane/core/doc_id.h"
#include "sorvane/schema/field_options.h"

namespace sorvane {

inline constexpr uint32_t kPostingsBlockLen = 128;

// What the skip reader knows of the current block.
struct BlockInfo {
  // Bit-packed block of 128 docs (it has a skip entry); otherwise the VInt
  // tail with num_docs documents (0 once the postings are exhausted).
  bool bit_packed = false;
  uint8_t doc_num_bits = 0;
  bool strict_delta = false;
  uint8_t tf_num_bits = 0;
  uint32_t tf_sum = 0;  // positions in the block
  uint8_t block_wand_fieldnorm_id = 0;
  uint32_t block_wand_term_freq = 0;
  uint32_t num_docs = 0;  // VInt tail only

  static BlockInfo tail(uint32_t num_docs) {
    BlockInfo info;
    info.num_docs = num_docs;
    return info;
  }
};

// Bytes of one skip entry written with `option`.
inline size_t skip_entry_len(RecordOption option) {
  switch (option) {
    case RecordOption::Basic: return 5;
    case RecordOption::WithFreqs: return 8;
    case RecordOption::WithFreqsAndPositions: return 12;
  }
  return 5;
}

class SkipReader {
 public:
  static constexpr uint64_t kExhaustedOffset = ~uint64_t{0};

  SkipReader() = default;
  // A term of `doc_freq` documents whose skip bytes (possibly empty, for
  // fewer than 128 docs) hold entries of `option`. Positioned on the first
  // block.
  SkipReader(OwnedBytes skip_bytes, uint32_t doc_freq, RecordOption option);

  // Decodes the next skip entry into last_doc_in_block and block_info.
  void read_entry();
  // Moves to the next block (steps over the bytes of the current one).
  void advance();
  // Moves block by block until the current block's last doc is >= target;
  // true when it moved.
  bool seek(DocId target) {
    bool moved = false;
    while (last_doc_in_block_ < target) {
      advance();
      moved = true;
    }
    return moved;
  }

  DocId last_doc_in_block() const { return last_doc_in_block_; }
  DocId last_doc_in_previous_block() const { return last_doc_in_previous_block_; }
  uint64_t byte_offset() const { return byte_offset_; }
  uint64_t position_offset() const { return position_offset_; }
  uint32_t remaining_docs() const { return remaining_docs_; }
  const BlockInfo& block_info() const { return block_info_; }
  bool is_tail() const { return !block_info_.bit_packed; }
  RecordOption option() const { return option_; }
  bool corrupted() const { return corrupted_; }

  // Ends the walk as if the postings were exhausted (the caller found the
  // bytes damaged).
  void exhaust();

 private:
  void fail() {
    corrupted_ = true;
    exhaust();
  }

  OwnedBytes owner_;
  std::span<const uint8_t> remaining_;  // skip bytes not yet read
  RecordOption option_ = RecordOption::Basic;
  DocId last_doc_in_block_ = TERMINATED;
  DocId last_doc_in_previous_block_ = 0;
  uint64_t byte_offset_ = 0;
  uint64_t position_offset_ = 0;
  uint32_t remaining_docs_ = 0;
  BlockInfo block_info_;
  bool corrupted_ = false;
};

}  // namespace sorvane

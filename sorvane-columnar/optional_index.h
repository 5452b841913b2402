#pragma once
// OptionalIndex: the set of non-null rows of a column, with rank and select.
//
// Rows are grouped in blocks of 65,536 (block = row >> 16, in-block offset =
// row & 0xFFFF); a block without non-null rows takes no bytes. Layout (all
// integers little-endian):
//   VInt row count
//   block data of every non-empty block, increasing block order, back to back
//     sparse (c < 5,120 rows): the c in-block offsets as u16, increasing
//     dense  (c >= 5,120):     1,024 entries of 10 bytes: u64 word (bit k set
//                              when offset 64e + k is non-null), u16 rank (the
//                              block's non-null rows in earlier entries)
//   one u32 per non-empty block: block number | (c - 1) << 16
//   u16 number of non-empty blocks
// 5,120 sparse offsets would take exactly the 10,240 bytes of a dense block.
//
// The value of a non-null row sits at position rank(row) in the column's
// values. Opening checks every length, that sparse offsets increase and that
// dense ranks match the words, so damaged bytes are refused as invalid data
// and every rank stays below the number of non-null rows. The index is immutable and shared; a SelectCursor belongs
// to one reader and only moves forward.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sorvane-common/io_result.h"
#include "sorvane-common/owned_bytes.h"

namespace sorvane::columnar {

inline constexpr uint32_t kOptionalBlockRows = 65536;
inline constexpr uint32_t kDenseBlockThreshold = 5120;
inline constexpr uint32_t kDenseBlockWords = 1024;
inline constexpr uint32_t kDenseEntryBytes = 10;
inline constexpr uint32_t kDenseBlockBytes = kDenseBlockWords * kDenseEntryBytes;

class SelectCursor;

class OptionalIndex {
 public:
  static IoResult<OptionalIndex> open(OwnedBytes bytes);

  uint32_t num_rows() const { return num_rows_; }
  uint32_t num_non_nulls() const { return num_non_nulls_; }

  bool contains(uint32_t row) const;
  std::optional<uint32_t> rank_of_row(uint32_t row) const;
  // A cursor before block 0; ranks passed to it must not decrease.
  SelectCursor select_cursor() const;

  // One entry per block from block 0 on (empty blocks included).
  struct Block {
    bool dense;
    uint32_t num_non_nulls;
    uint32_t first_rank;
    uint32_t data_offset;
  };
  const std::vector<Block>& blocks() const { return *blocks_; }

 private:
  friend class SelectCursor;
  OptionalIndex(OwnedBytes owner, std::span<const uint8_t> data, std::shared_ptr<const std::vector<Block>> blocks,
                uint32_t num_rows, uint32_t num_non_nulls)
      : owner_(std::move(owner)),
        data_(data),
        blocks_(std::move(blocks)),
        num_rows_(num_rows),
        num_non_nulls_(num_non_nulls) {}

  std::span<const uint8_t> block_data(const Block& block) const {
    return data_.subspan(block.data_offset, block.dense ? kDenseBlockBytes : 2 * block.num_non_nulls);
  }

  OwnedBytes owner_;
  std::span<const uint8_t> data_;
  std::shared_ptr<const std::vector<Block>> blocks_;
  uint32_t num_rows_;
  uint32_t num_non_nulls_;
};

class SelectCursor {
 public:
  explicit SelectCursor(const OptionalIndex& index) : index_(&index) {}
  // The non-null row of rank `rank` (rank < num_non_nulls, not below the
  // previous call's rank).
  uint32_t select(uint32_t rank);

 private:
  void move_to_block_of(uint32_t rank);

  const OptionalIndex* index_;
  size_t block_ = 0;
  bool loaded_ = false;
  uint64_t next_first_rank_ = 0;  // 0 before the first call: the first select searches
  uint32_t first_rank_ = 0;
  uint32_t first_row_ = 0;
  bool dense_ = false;
  std::span<const uint8_t> data_;
  uint32_t word_ = 0;
  // Dense blocks: the current word's set bits not yet passed, and the
  // in-block rank of the lowest of them.
  bool bits_loaded_ = false;
  uint64_t bits_ = 0;
  uint32_t bits_rank_ = 0;
};

inline SelectCursor OptionalIndex::select_cursor() const { return SelectCursor(*this); }

}  // namespace sorvane::columnar

#pragma once
// SSTableWriter: writes a sorted string table, keys in strictly increasing
// byte order each with a value, numbered by position (ordinal from 0).
//
// Table layout (integers little-endian, offsets from the table's first byte):
//   blocks        [u32 length = 1 + values + keys][u8 0][values][keys] ...
//   end marker    u32 0
//   index         version 3: [block-key FST][u64 S][S bytes of BlockMetas]
//                 [packed addresses][u64 FST length]; with fewer than two
//                 blocks only the u64 FST length 0
//   footer        u64 index offset, u64 number of keys, u32 version 3
//
// Keys are delta-coded within a block: keep = common prefix with the
// previous key of the block (0 for a block's first key), add = the rest.
// One byte keep | add << 4 when both are at most 15, else 0x01, LEB128
// keep, LEB128 add; then the add suffix bytes. A block closes after the
// key that makes its key section exceed 4,000 bytes.
// Range values of a block (which must be contiguous) are stored as LEB128
// point count, first point, then the differences.
// The index keeps for each block its last key, shortened against the next
// block's first key where a byte can be raised (still >= every key of the
// block, < every key of the next).

#include <cstdint>
#include <span>
#include <vector>

#include "sorvane-common/io_result.h"
#include "sorvane-common/writer.h"
#include "sorvane-sstable/block_addr.h"

namespace sorvane {

class SSTableWriter {
 public:
  static constexpr size_t kBlockSize = 4000;

  // `out` must outlive the writer. Nothing is written yet.
  SSTableWriter(Writer& out, SSTableValueKind kind);

  // A key of a void-valued table.
  IoResult<void> insert(std::span<const uint8_t> key);
  // A key of a range-valued table; each range starts where the previous one
  // of the same block ended.
  IoResult<void> insert_dict_key(std::span<const uint8_t> key, SSTableRange range);

  // Writes the last block, the end marker, the version 3 index and the
  // footer, then flushes. The writer cannot be used afterwards.
  IoResult<void> finish_with_index_v3();

  uint64_t num_keys() const { return num_keys_; }
  uint64_t bytes_written() const { return written_; }

 private:
  struct Block {
    std::vector<uint8_t> key;
    BlockAddr addr;
  };

  void insert_key(std::span<const uint8_t> key);
  IoResult<void> flush_if_full();
  IoResult<void> flush_block();
  IoResult<void> write(std::span<const uint8_t> bytes);

  Writer* out_;
  SSTableValueKind kind_;
  std::vector<uint8_t> previous_key_;
  std::vector<uint8_t> keys_;
  std::vector<uint64_t> points_;  // range boundaries of the current block
  std::vector<uint8_t> scratch_;
  std::vector<Block> blocks_;
  uint64_t num_keys_ = 0;
  uint64_t block_first_ordinal_ = 0;
  uint64_t written_ = 0;
};

// Shortens the last key `left` of a block against the first key `right` of
// the next one (left < right is asserted).
void sstable_shorten_block_key(std::vector<uint8_t>& left, std::span<const uint8_t> right);

}  // namespace sorvane

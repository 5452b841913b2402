#pragma once
// SSTableIndex: finds the block of a key or of an ordinal. Three forms:
//   list    (index version 2) every (block key, BlockAddr) in memory
//   fst     (version 3, two or more blocks) the block-key FST, whose output
//           for a block key is the block number, and the block-address
//           store, read in place
//   single  (version 3 with FST length 0) one block 0..index offset
// Version 2 index bytes are blocks of the table format whose keys are the
// block keys and whose values are block addresses.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "sorvane-common/io_result.h"
#include "sorvane-common/owned_bytes.h"
#include "sorvane-fst/fst.h"
#include "sorvane-sstable/block_addr.h"
#include "sorvane-sstable/block_addr_store.h"

namespace sorvane {

class SSTableIndex {
 public:
  struct Entry {
    std::vector<uint8_t> key;
    BlockAddr addr;
  };

  static SSTableIndex single(uint64_t index_offset) { return SSTableIndex(BlockAddr{0, index_offset, 0}); }

  // The first block whose key is >= `key`; absent past the last block key
  // (the single form always answers 0). "SSTable corruption" when the
  // block-key FST is damaged.
  IoResult<std::optional<uint64_t>> block_of_key(std::span<const uint8_t> key) const;
  std::optional<BlockAddr> block_addr(uint64_t block) const;
  // The last block whose first ordinal is <= `ordinal`.
  std::optional<std::pair<uint64_t, BlockAddr>> block_of_ordinal(uint64_t ordinal) const;

 private:
  friend struct SSTableIndexV2;
  friend struct SSTableIndexV3;
  struct FstForm {
    Fst fst;
    BlockAddressStore store;
  };
  explicit SSTableIndex(BlockAddr single) : form_(single) {}
  explicit SSTableIndex(std::vector<Entry> list) : form_(std::move(list)) {}
  explicit SSTableIndex(FstForm fst) : form_(std::move(fst)) {}

  std::variant<BlockAddr, std::vector<Entry>, FstForm> form_;
};

struct SSTableIndexV2 {
  // Absent when the bytes are not a readable version 2 index.
  static std::optional<SSTableIndex> load(OwnedBytes index_bytes);
};

struct SSTableIndexV3 {
  // `bytes` without the trailing u64 FST length `fst_len` (non-zero).
  static std::optional<SSTableIndex> load(OwnedBytes bytes, uint64_t fst_len);
};

}  // namespace sorvane

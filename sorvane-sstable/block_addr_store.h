#pragma once
// The block-address store of a version 3 SSTable index: for every block its
// BlockAddr, in groups of up to 128 blocks, each group one 36-byte
// BlockMeta plus a bit-packed run of residuals.
//
// BlockMeta (little-endian, back to back):
//   u64 offset of the group's residuals in the packed area
//   u64 start offset of the group's first block   (absolute)
//   u64 first ordinal of the group's first block  (absolute)
//   u32 start slope P   u32 ordinal slope R
//   u8 ordinal residual width W_o   u8 start residual width W_s
//   u16 number of blocks in the group minus 1
// With s(i), o(i) the start and first ordinal of block i minus block 0's,
// and e the end of the last block minus block 0's start, the residuals are
// (s(i) + 2^(W_s-1) - i*P in W_s bits, o(i) + 2^(W_o-1) - i*R in W_o bits)
// for i = 1..n-1, then e + 2^(W_s-1) - n*P in W_s bits, least significant
// bit first, ending on the byte that holds the last bit.

#include <cstdint>
#include <optional>
#include <vector>

#include "sorvane-common/owned_bytes.h"
#include "sorvane-sstable/block_addr.h"

namespace sorvane {

inline constexpr size_t kBlockMetaLen = 36;
inline constexpr size_t kBlocksPerGroup = 128;

class BlockAddressStoreWriter {
 public:
  BlockAddressStoreWriter() { group_.reserve(kBlocksPerGroup); }

  // Every 128th push serialises a group.
  void push(const BlockAddr& addr);
  // Serialises the last, partial group; then metas() and packed() are final.
  void finish();

  const std::vector<uint8_t>& metas() const { return metas_; }
  const std::vector<uint8_t>& packed() const { return packed_; }

 private:
  void flush_group();

  std::vector<BlockAddr> group_;
  std::vector<uint8_t> metas_;
  std::vector<uint8_t> packed_;
};

// Reads BlockAddrs without materialising the store. Every answer is checked
// against the bytes; damaged metas or residuals give "no such block".
class BlockAddressStore {
 public:
  BlockAddressStore() = default;
  BlockAddressStore(OwnedBytes metas, OwnedBytes packed) : metas_(std::move(metas)), packed_(std::move(packed)) {}

  size_t num_groups() const { return metas_.len() / kBlockMetaLen; }
  std::optional<BlockAddr> block_addr(uint64_t block) const;
  // The last block whose first ordinal is at most `ordinal`, with its number.
  std::optional<std::pair<uint64_t, BlockAddr>> block_for_ordinal(uint64_t ordinal) const;

 private:
  struct Meta {
    uint64_t offset, start, ordinal;
    uint32_t p, r;
    uint8_t w_o, w_s;
    uint16_t count_minus_one;
  };
  std::optional<Meta> meta(size_t group) const;
  std::optional<BlockAddr> addr_in_group(const Meta& m, uint32_t pos) const;

  OwnedBytes metas_;
  OwnedBytes packed_;
};

}  // namespace sorvane

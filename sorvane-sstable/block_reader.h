#pragma once
// SSTableBlockReader: walks the blocks of a byte range of an SSTable and
// decodes their keys and values.
//
// read_block() loads the next block: false at the end of the bytes or at a
// block length below 2 (the end marker; nothing after it is read). A block
// whose content is cut short, or whose compression flag is 1, is an error;
// any other flag reads as plain. Loading decodes the block's whole value
// section; next_key() then rebuilds the keys one by one in a reused buffer.
// Every length and count read from the bytes is checked before use.

#include <cstdint>
#include <span>
#include <vector>

#include "sorvane-common/io_result.h"
#include "sorvane-common/owned_bytes.h"
#include "sorvane-sstable/block_addr.h"

namespace sorvane {

class SSTableBlockReader {
 public:
  SSTableBlockReader(OwnedBytes bytes, SSTableValueKind kind) : rest_(std::move(bytes)), kind_(kind) {}

  IoResult<bool> read_block();
  // Decodes the next key of the loaded block; false when the block has no
  // key left (or no block is loaded).
  IoResult<bool> next_key();

  std::span<const uint8_t> key() const { return key_; }
  // Length of the prefix the current key shares with the one before it.
  size_t keep() const { return keep_; }
  // Position of the current key in its block.
  size_t index_in_block() const { return index_ - 1; }
  size_t values_in_block() const;
  // The current key's value (Range and BlockAddr tables).
  SSTableRange range_value() const { return ranges_[index_in_block()]; }
  BlockAddr block_addr_value() const { return addrs_[index_in_block()]; }

 private:
  IoResult<void> decode_values();

  OwnedBytes rest_;
  SSTableValueKind kind_;
  std::span<const uint8_t> keys_;  // undecoded keys of the loaded block
  std::vector<uint8_t> key_;
  std::vector<SSTableRange> ranges_;
  std::vector<BlockAddr> addrs_;
  size_t keep_ = 0;
  size_t index_ = 0;
  bool ended_ = false;
};

// The errors of damaged SSTables.
IoError sstable_corruption();
IoError sstable_block_cut_short();

}  // namespace sorvane

/*
 * Turns a sorted run of keys, with or without ranges, into blocks, an index and a footer on the
 * output. Both insert calls go through insert_key, which appends the coded key to keys_, and then
 * flush_if_full, which emits a block once that buffer passes the limit. Closed blocks stay in
 * blocks_ with their key and address until finish_with_index_v3 builds the index from them.
 * written_ counts the bytes handed out and supplies the offsets stored in the table.
 */
#include "sorvane-sstable/sstable_writer.h"

#include <algorithm>
#include <string>

#include "sorvane-common/fatal.h"
#include "sorvane-common/little_endian.h"
#include "sorvane-fst/fst_builder.h"
#include "sorvane-sstable/block_addr_store.h"
#include "sorvane-sstable/leb128.h"

namespace sorvane {

namespace {

size_t common_prefix(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t n = std::min(a.size(), b.size());
  return static_cast<size_t>(std::mismatch(a.begin(), a.begin() + static_cast<long>(n), b.begin()).first - a.begin());
}

std::string byte_list(std::span<const uint8_t> key) {
  std::string out = "[";
  for (size_t i = 0; i < key.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(key[i]);
  }
  return out + "]";
}

}  // namespace

// The byte at c stays as it is, because raising it could reach right's byte there; a later byte
// can grow without passing right. With left "axyz" and right "b", c is 0, so x becomes y and the
// result is "ay". If only 0xFF bytes follow, left is kept whole.
void sstable_shorten_block_key(std::vector<uint8_t>& left, std::span<const uint8_t> right) {
  if (!std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end())) {
    fatal("assertion failed: &left[..] < right");
  }
  const size_t c = common_prefix(left, right);
  if (c == left.size()) return;
  for (size_t j = c + 1; j < left.size(); ++j) {
    if (left[j] != 0xFF) {
      ++left[j];
      left.resize(j + 1);
      return;
    }
  }
}

SSTableWriter::SSTableWriter(Writer& out, SSTableValueKind kind) : out_(&out), kind_(kind) {
  SORVANE_ASSERT(kind != SSTableValueKind::BlockAddr);
  previous_key_.reserve(50);
  keys_.reserve(8000);
}

IoResult<void> SSTableWriter::write(std::span<const uint8_t> bytes) {
  written_ += bytes.size();
  return out_->write_all(bytes);
}

IoResult<void> SSTableWriter::insert(std::span<const uint8_t> key) {
  SORVANE_ASSERT(kind_ == SSTableValueKind::Void);
  insert_key(key);
  return flush_if_full();
}

IoResult<void> SSTableWriter::insert_dict_key(std::span<const uint8_t> key, SSTableRange range) {
  SORVANE_ASSERT(kind_ == SSTableValueKind::Range);
  // Checked before anything changes, so nothing is recorded for a bad range.
  if (!points_.empty() && points_.back() != range.start) {
    fatal("assertion failed: `(left == right)`\n  left: `" + std::to_string(points_.back()) + "`,\n right: `" +
          std::to_string(range.start) + "`");
  }
  insert_key(key);
  if (points_.empty()) points_.push_back(range.start);
  points_.push_back(range.end);
  return flush_if_full();
}

IoResult<void> SSTableWriter::flush_if_full() {
  if (keys_.size() > kBlockSize) return flush_block();
  return ok();
}

void SSTableWriter::insert_key(std::span<const uint8_t> key) {
  // Tested by key count, not by an empty previous_key_, since an empty key is a valid first key.
  // The closed block's key can only be shortened now that the next key is known; that call also
  // checks the order across the block boundary, which the check below skips.
  const bool block_empty = num_keys_ == block_first_ordinal_;
  if (block_empty && !blocks_.empty()) sstable_shorten_block_key(blocks_.back().key, key);
  const size_t keep = common_prefix(previous_key_, key);
  if (!block_empty &&
      !std::lexicographical_compare(previous_key_.begin(), previous_key_.end(), key.begin(), key.end())) {
    fatal("Keys should be increasing. (" + byte_list(previous_key_) + " > " + byte_list(key) + ")");
  }
  previous_key_.assign(key.begin(), key.end());
  const size_t add = key.size() - keep;
  // The escape 0x01 would read as keep 1, add 0, a pair that cannot occur: a key that adds nothing
  // to a shared prefix is not greater than its predecessor. So the two forms never collide.
  if (keep <= 15 && add <= 15) {
    keys_.push_back(static_cast<uint8_t>(keep | (add << 4)));
  } else {
    keys_.push_back(0x01);
    leb128_encode(keep, keys_);
    leb128_encode(add, keys_);
  }
  keys_.insert(keys_.end(), key.begin() + static_cast<long>(keep), key.end());
  ++num_keys_;
}

IoResult<void> SSTableWriter::flush_block() {
  if (keys_.empty()) return ok();
  scratch_.clear();
  scratch_.resize(5);  // length and flag, filled in below
  if (kind_ == SSTableValueKind::Range) {
    // n contiguous ranges need n + 1 points: 0..10 and 10..25 give count 3, then 0, 10, 15.
    leb128_encode(points_.size(), scratch_);
    for (size_t i = 0; i < points_.size(); ++i)
      leb128_encode(i == 0 ? points_[0] : points_[i] - points_[i - 1], scratch_);
    points_.clear();
  }
  scratch_.insert(scratch_.end(), keys_.begin(), keys_.end());
  store_u32_le(scratch_.data(), static_cast<uint32_t>(scratch_.size() - 4));
  scratch_[4] = 0;
  const uint64_t start = written_;
  if (auto r = write(scratch_); !r) return r;
  keys_.clear();
  blocks_.push_back(Block{previous_key_, BlockAddr{start, written_, block_first_ordinal_}});
  block_first_ordinal_ = num_keys_;
  // With no previous key, the next block's first key is coded with keep 0, so it does not depend
  // on this block.
  previous_key_.clear();
  return ok();
}

IoResult<void> SSTableWriter::finish_with_index_v3() {
  if (auto r = flush_block(); !r) return r;
  std::vector<uint8_t> tail;
  write_u32(0, tail);
  if (auto r = write(tail); !r) return r;
  const uint64_t index_offset = written_;
  tail.clear();
  if (blocks_.size() < 2) {
    write_u64(0, tail);
  } else {
    VecWriter sink(tail);
    SORVANE_ASSIGN_OR_RETURN(auto fst, FstBuilder::create(sink));
    for (size_t i = 0; i < blocks_.size(); ++i) {
      if (auto r = fst.insert_output(blocks_[i].key, i); !r) {
        return err(IoError(IoErrorKind::Other, r.error().debug()));
      }
    }
    if (auto r = fst.finish(); !r) return r;
    // tail was empty before the FST went in, so its size is the FST length only until the
    // addresses are appended.
    const uint64_t fst_len = tail.size();
    BlockAddressStoreWriter store;
    for (const auto& b : blocks_) store.push(b.addr);
    store.finish();
    write_u64(store.metas().size(), tail);
    tail.insert(tail.end(), store.metas().begin(), store.metas().end());
    tail.insert(tail.end(), store.packed().begin(), store.packed().end());
    write_u64(fst_len, tail);
  }
  write_u64(index_offset, tail);
  write_u64(num_keys_, tail);
  write_u32(3, tail);
  if (auto r = write(tail); !r) return r;
  return out_->flush();
}

}  // namespace sorvane

#include "sorvane-columnar/optional_index.h"

#include <algorithm>

#include <bit>

#include "sorvane-common/fatal.h"
#include "sorvane-common/little_endian.h"
#include "sorvane-common/vint.h"

namespace sorvane::columnar {

namespace {

IoError corrupted_optional_index(const char* what) {
  return IoError::invalid_data(std::string("Corrupted optional index: ") + what);
}

uint64_t dense_word(std::span<const uint8_t> block, uint32_t entry) {
  return load_u64_le(block.data() + entry * kDenseEntryBytes);
}
uint16_t dense_rank(std::span<const uint8_t> block, uint32_t entry) {
  return load_u16_le(block.data() + entry * kDenseEntryBytes + 8);
}

// Index of the set bit of `word` that has `k` set bits below it (64 when
// the word has no more than k set bits): halves are skipped by their
// population count, then at most 8 bits are walked.
uint32_t select_in_word(uint64_t word, uint32_t k) {
  if (k == 0) return word == 0 ? 64 : static_cast<uint32_t>(std::countr_zero(word));
  uint32_t base = 0;
  for (uint32_t width : {32u, 16u, 8u}) {
    const uint64_t low = word & ((uint64_t{1} << width) - 1);
    const auto count = static_cast<uint32_t>(std::popcount(low));
    if (k >= count) {
      k -= count;
      word >>= width;
      base += width;
    } else {
      word = low;
    }
  }
  for (; word != 0; word &= word - 1) {
    if (k-- == 0) return base + static_cast<uint32_t>(std::countr_zero(word));
  }
  return 64;
}

// Sparse offsets strictly increasing; dense ranks equal to the running
// population count, which ends at the block's count.
bool block_is_consistent(bool dense, uint32_t count, std::span<const uint8_t> block) {
  if (!dense) {
    for (uint32_t k = 1; k < count; ++k) {
      if (load_u16_le(block.data() + 2 * k) <= load_u16_le(block.data() + 2 * (k - 1))) return false;
    }
    return true;
  }
  uint32_t rank = 0;
  for (uint32_t e = 0; e < kDenseBlockWords; ++e) {
    if (dense_rank(block, e) != rank) return false;
    rank += static_cast<uint32_t>(std::popcount(dense_word(block, e)));
  }
  return rank == count;
}

// Position of `offset` among the sorted u16 offsets of a sparse block.
std::optional<uint32_t> sparse_find(std::span<const uint8_t> block, uint32_t count, uint16_t offset) {
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const uint16_t value = load_u16_le(block.data() + 2 * mid);
    if (value == offset) return mid;
    if (value < offset) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return std::nullopt;
}

}  // namespace

IoResult<OptionalIndex> OptionalIndex::open(OwnedBytes bytes) {
  const std::span<const uint8_t> all = bytes.bytes();
  if (all.size() < 2) return err(corrupted_optional_index("shorter than its block count"));
  const uint16_t num_blocks = load_u16_le(all.data() + all.size() - 2);
  std::span<const uint8_t> cursor = all.first(all.size() - 2);
  auto num_rows = read_vint(cursor);
  if (!num_rows) return err(num_rows.error());
  if (*num_rows > UINT32_MAX) return err(corrupted_optional_index("row count above 32 bits"));
  const size_t meta_len = 4 * static_cast<size_t>(num_blocks);
  if (meta_len > cursor.size()) return err(corrupted_optional_index("block metadata does not fit"));
  const std::span<const uint8_t> data = cursor.first(cursor.size() - meta_len);
  const std::span<const uint8_t> meta = cursor.subspan(cursor.size() - meta_len);

  // The table holds every block up to the row count or the last block
  // listed (at most 65,536): sized once, not grown entry by entry.
  const size_t table_len = (*num_rows >> 16) + ((*num_rows & 0xFFFF) != 0 ? 1 : 0);
  const size_t last_listed = num_blocks == 0 ? 0 : (load_u32_le(meta.data() + meta_len - 4) & 0xFFFF) + size_t{1};
  auto blocks = std::make_shared<std::vector<Block>>();
  blocks->reserve(std::max(table_len, last_listed));
  uint64_t offset = 0;
  uint64_t rank = 0;
  for (uint16_t i = 0; i < num_blocks; ++i) {
    const uint32_t entry = load_u32_le(meta.data() + 4 * i);
    const uint32_t block_num = entry & 0xFFFF;
    const uint32_t count = (entry >> 16) + 1;
    const bool dense = count >= kDenseBlockThreshold;
    if (block_num < blocks->size()) return err(corrupted_optional_index("blocks out of order"));
    while (blocks->size() < block_num) {
      blocks->push_back(Block{false, 0, static_cast<uint32_t>(rank), static_cast<uint32_t>(offset)});
    }
    blocks->push_back(Block{dense, count, static_cast<uint32_t>(rank), static_cast<uint32_t>(offset)});
    offset += dense ? kDenseBlockBytes : 2 * count;
    rank += count;
    if (offset > data.size()) return err(corrupted_optional_index("block data too short"));
    if (rank > UINT32_MAX) return err(corrupted_optional_index("more than 2^32 - 1 non-null rows"));
  }
  while (blocks->size() < table_len) {
    blocks->push_back(Block{false, 0, static_cast<uint32_t>(rank), static_cast<uint32_t>(offset)});
  }
  // Every block's content must agree with its count, so that ranks stay
  // below the number of non-null rows and selects find their rows.
  for (const Block& block : *blocks) {
    if (block.num_non_nulls == 0) continue;
    const auto bytes_of_block =
        data.subspan(block.data_offset, block.dense ? kDenseBlockBytes : 2 * block.num_non_nulls);
    if (!block_is_consistent(block.dense, block.num_non_nulls, bytes_of_block)) {
      return err(corrupted_optional_index("block content does not match its count"));
    }
  }
  return OptionalIndex(bytes, data, std::move(blocks), static_cast<uint32_t>(*num_rows), static_cast<uint32_t>(rank));
}

bool OptionalIndex::contains(uint32_t row) const {
  const uint32_t b = row >> 16;
  if (b >= blocks_->size()) return false;
  const Block& block = (*blocks_)[b];
  const auto offset = static_cast<uint16_t>(row & 0xFFFF);
  if (block.dense) return (dense_word(block_data(block), offset / 64) >> (offset & 63)) & 1;
  return sparse_find(block_data(block), block.num_non_nulls, offset).has_value();
}

std::optional<uint32_t> OptionalIndex::rank_of_row(uint32_t row) const {
  const uint32_t b = row >> 16;
  if (b >= blocks_->size()) return std::nullopt;
  const Block& block = (*blocks_)[b];
  const auto offset = static_cast<uint16_t>(row & 0xFFFF);
  const auto bytes = block_data(block);
  if (!block.dense) {
    const auto k = sparse_find(bytes, block.num_non_nulls, offset);
    if (!k) return std::nullopt;
    return block.first_rank + *k;
  }
  const uint32_t entry = offset / 64;
  const uint32_t bit = offset & 63;
  const uint64_t word = dense_word(bytes, entry);
  if (((word >> bit) & 1) == 0) return std::nullopt;
  const uint64_t below = word & ((uint64_t{1} << bit) - 1);
  return block.first_rank + dense_rank(bytes, entry) + static_cast<uint32_t>(std::popcount(below));
}

void SelectCursor::move_to_block_of(uint32_t rank) {
  const auto& blocks = index_->blocks();
  size_t b = loaded_ ? block_ : 0;
  while (b + 1 < blocks.size() && blocks[b + 1].first_rank <= rank) ++b;
  const OptionalIndex::Block& block = blocks[b];
  block_ = b;
  loaded_ = true;
  first_rank_ = block.first_rank;
  next_first_rank_ = b + 1 < blocks.size() ? blocks[b + 1].first_rank : UINT64_MAX;
  first_row_ = static_cast<uint32_t>(b) << 16;
  dense_ = block.dense;
  data_ = index_->block_data(block);
  word_ = 0;
  bits_loaded_ = false;
}

uint32_t SelectCursor::select(uint32_t rank) {
  SORVANE_ASSERT(rank < index_->num_non_nulls());
  if (rank >= next_first_rank_) move_to_block_of(rank);
  const uint32_t q = rank - first_rank_;
  if (!dense_) return first_row_ + load_u16_le(data_.data() + 2 * q);
  while (word_ + 1 < kDenseBlockWords && dense_rank(data_, word_ + 1) <= q) {
    ++word_;
    bits_loaded_ = false;
  }
  if (!bits_loaded_ || q < bits_rank_) {  // a repeated rank starts the word again
    bits_ = dense_word(data_, word_);
    bits_rank_ = dense_rank(data_, word_);
    bits_loaded_ = true;
  }
  // bits_ holds the word's set bits from rank bits_rank_ on: a walk over
  // consecutive ranks finds each row with one count of trailing zeros.
  const uint32_t bit = select_in_word(bits_, q - bits_rank_);
  if (bit < 63) {
    bits_ &= ~((uint64_t{2} << bit) - 1);
  } else {
    bits_ = 0;
  }
  bits_rank_ = q + 1;
  return first_row_ + 64 * word_ + bit;
}

}  // namespace sorvane::columnar

/*
 * Opens a store body, finds documents through the skip index and walks them in order for a merge.
 * Opening reads the footer first, because only the footer tells where the block area ends and the
 * skip index begins. A lookup goes from doc id to checkpoint to block to a byte range in that
 * block, while the iterator follows the checkpoints and keeps one block at a time. Both answer
 * runs of empty documents without touching the block area, and both cut documents out with the
 * same range check.
 */
#include "sorvane/store/store_reader.h"

#include <string>
#include <vector>

#include "sorvane-common/delete_bitset.h"
#include "sorvane-common/little_endian.h"

namespace sorvane {

namespace {

EngineError corrupted_block(std::string_view detail) {
  return EngineError::io_error(IoError::invalid_data("Corrupted store block: " + std::string(detail)));
}

// Such a checkpoint must not go through read_block. A run starts at the same byte as the block
// after it, for example 0..0 followed by 0..15, so the two would share one cache key.
bool is_empty_run(const Checkpoint& checkpoint) { return checkpoint.byte_start == checkpoint.byte_end; }

OwnedBytes empty_document() { return OwnedBytes::from_static_bytes(kEmptyStoredDocument); }

}  // namespace

IoResult<StoreReader> StoreReader::open(const FileSlice& body, size_t cache_capacity_blocks) {
  if (body.len() < kStoreFooterSize) {
    return err(IoError(
        IoErrorKind::UnexpectedEof,
        "File corrupted. The file is smaller than Footer::SIZE_IN_BYTES (len=" + std::to_string(body.len()) + ")."));
  }
  // The length check above keeps this subtraction from wrapping below zero.
  const size_t footer_start = body.len() - kStoreFooterSize;
  auto footer = body.read_range(footer_start, body.len());
  if (!footer) return footer.take_err();
  const uint8_t* f = footer->data();
  const uint32_t version = load_u32_le(f);
  if (version < 1 || version > kStoreVersion) {
    return err(IoError::invalid_data("Invalid doc store version " + std::to_string(version)));
  }
  const uint64_t skip_index_offset = load_u64_le(f + 4);
  const uint8_t compressor = f[12];
  if (compressor != 0) return err(IoError::invalid_data("unknown compressor id " + std::to_string(compressor)));
  // Checked before any range is cut with this offset. An offset equal to footer_start passes here
  // but leaves no index bytes, and SkipIndex::load rejects an empty input.
  if (skip_index_offset > footer_start) {
    return err(IoError::invalid_data("Corrupted store: the skip index offset " + std::to_string(skip_index_offset) +
                                     " lies past the footer"));
  }
  SORVANE_ASSIGN_OR_RETURN(auto skip_bytes, body.read_range(skip_index_offset, footer_start));
  SORVANE_ASSIGN_OR_RETURN(auto skip_index, SkipIndex::load(skip_bytes));
  auto cache = std::make_shared<CacheState>();
  if (cache_capacity_blocks > 0) cache->cache.emplace(cache_capacity_blocks);
  // Cutting the block area at the index offset makes its length the limit for checkpoints, so a
  // block cannot reach into the skip index or the footer. The version fits in a byte since it is
  // at most 3 here.
  return StoreReader(static_cast<uint8_t>(version), body.slice_to(skip_index_offset), std::move(skip_index),
                     std::move(cache));
}

IoResult<OwnedBytes> StoreReader::read_block(const Checkpoint& checkpoint) const {
  if (cache_->cache) {
    std::lock_guard lock(cache_->mutex);
    if (auto block = cache_->cache->get(checkpoint.byte_start)) {
      cache_->hits.fetch_add(1);
      return std::move(*block);
    }
  }
  // Without a cache each read counts as a miss. The counter also rises when the read then fails.
  cache_->misses.fetch_add(1);
  if (checkpoint.byte_start > checkpoint.byte_end || checkpoint.byte_end > block_area_.len()) {
    return err(skip_index_corrupted("a checkpoint lies outside the block area"));
  }
  // The compressor "none": the block is the file's own bytes, kept alive by
  // the view (a copy would cost a whole block for each document fetched).
  SORVANE_ASSIGN_OR_RETURN(auto block, block_area_.read_range(checkpoint.byte_start, checkpoint.byte_end));
  if (cache_->cache) {
    std::lock_guard lock(cache_->mutex);
    cache_->cache->put(checkpoint.byte_start, block);
  }
  return block;
}

// Works backwards from the end of the block. For "ab", "", "cde" the length is 5 + 3 x 4 + 4 = 21
// and n is 3, so the offsets start at 5; position 1 gives 2..2 and position 2 gives 2..5.
EngineResult<std::pair<size_t, size_t>> StoreReader::doc_bytes(const OwnedBytes& block, uint32_t pos) {
  const size_t len = block.len();
  if (len < 4) return err(corrupted_block("shorter than its document count"));
  const uint32_t n = load_u32_le(block.data() + len - 4);
  // Dividing the length instead of multiplying n keeps a huge count from overflowing. It also
  // ensures that the subtraction for `offsets` cannot wrap.
  if (n > (len - 4) / 4) return err(corrupted_block("more documents than bytes"));
  if (pos > n) return err(EngineError::internal_error("Attempted to read doc from wrong block"));
  if (pos == n) return err(EngineError::io_error(IoError::unexpected_eof()));
  const size_t offsets = len - 4 - 4 * static_cast<size_t>(n);
  const size_t start = load_u32_le(block.data() + offsets + 4 * static_cast<size_t>(pos));
  // The last document has no following offset, so it ends where the offset table starts.
  const size_t end = pos + 1 == n ? offsets : load_u32_le(block.data() + offsets + 4 * (static_cast<size_t>(pos) + 1));
  if (start > end || end > offsets) return err(corrupted_block("a document offset lies outside the block"));
  return std::pair{start, end};
}

EngineResult<OwnedBytes> StoreReader::document_bytes(uint32_t doc) const {
  auto checkpoint = skip_index_.locate(doc);
  if (!checkpoint) return err(EngineError::io_error(checkpoint.error()));
  if (!*checkpoint) {
    return err(EngineError::invalid_argument("Failed to lookup Doc #" + std::to_string(doc) + "."));
  }
  if (is_empty_run(**checkpoint)) return empty_document();
  auto block = read_block(**checkpoint);
  if (!block) return err(EngineError::io_error(block.error()));
  SORVANE_ASSIGN_OR_RETURN(auto range, doc_bytes(*block, doc - (*checkpoint)->doc_start));
  return block->slice(range.first, range.second);
}

StoreDocumentIter StoreReader::iter_document_bytes(const DeleteBitSet* alive) const {
  return StoreDocumentIter(*this, alive);
}

// Each turn of the loop either loads the next checkpoint or consumes one doc id. A fresh iterator
// has doc_ and current_.doc_end both at 0, so the first call loads a checkpoint.
EngineResult<std::optional<OwnedBytes>> StoreDocumentIter::next() {
  for (;;) {
    if (done_) return std::optional<OwnedBytes>();
    if (doc_ == current_.doc_end) {
      auto checkpoint = checkpoints_.next();
      if (!checkpoint) return err(EngineError::io_error(checkpoint.error()));
      if (!*checkpoint) {
        done_ = true;
        return std::optional<OwnedBytes>();
      }
      // Blocks must cover the doc ids without a gap and hold exactly the
      // documents their checkpoint names: otherwise a merge would shift the
      // stored documents against their doc ids.
      if ((*checkpoint)->doc_start != doc_) {
        return err(EngineError::io_error(skip_index_corrupted("blocks do not cover the doc ids in order")));
      }
      if (is_empty_run(**checkpoint)) {
        // Makes the run current and lets go of the previous block. The loop then serves the run's
        // ids one by one without reading anything.
        current_ = **checkpoint;
        block_ = OwnedBytes();
        continue;
      }
      auto block = reader_.read_block(**checkpoint);
      if (!block) return err(EngineError::io_error(block.error()));
      const uint32_t docs = (*checkpoint)->doc_end - (*checkpoint)->doc_start;
      if (block->len() < 4 || load_u32_le(block->data() + block->len() - 4) != docs) {
        return err(corrupted_block("its document count disagrees with the skip index"));
      }
      current_ = **checkpoint;
      block_ = std::move(*block);
      continue;
    }
    // The id advances before the alive test, so deleted documents still use up their position and
    // later ones keep their offsets in the block.
    const uint32_t doc = doc_++;
    if (alive_ != nullptr) {
      // Tested before is_alive so that a store with too many documents gives an error instead of a
      // lookup past the bit set.
      if (doc >= alive_->num_bits()) {
        return err(corrupted_block("the store holds more documents than the segment"));
      }
      if (!alive_->is_alive(doc)) continue;
    }
    if (is_empty_run(current_)) return std::optional<OwnedBytes>(empty_document());
    SORVANE_ASSIGN_OR_RETURN(auto range, StoreReader::doc_bytes(block_, doc - current_.doc_start));
    return std::optional<OwnedBytes>(block_.slice(range.first, range.second));
  }
}

}  // namespace sorvane

#pragma once
// StoreReader: one segment's document store, opened from the body of its
// ".store" file (the engine footer already checked and cut off).
//
// Body layout:
//   blocks | skip index | store footer (28 bytes, little-endian):
//     u32 store version (1, 2 or 3) | u64 skip index offset | u8 compressor
//     id (0, none, the only one) | 15 bytes not read
// A block is its documents back to back, then one u32 start offset per
// document and the u32 document count (see store_writer.h). A checkpoint
// over an empty byte range (version 3) is a run of empty documents: each
// reads as the one byte 0x80, the VInt count 0 of a document without
// stored values.
//
// The reader finds a document's block through the skip index, takes the
// block from its cache or as a view of the file's bytes (uncompressed), and
// cuts the document out of the block. Copies of a reader share everything, the
// cache included. The cache (least recently used, keyed by a block's start
// offset) is guarded by a mutex held only around the map operations; a
// missed block is read outside it, so two threads missing the same block
// both read it and the second put replaces the first.
//
// Damaged files never make the reader read outside its bytes: offsets
// and counts are checked against the block area and the block, and are
// reported as invalid data.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "sorvane-common/file_slice.h"
#include "sorvane-common/io_result.h"
#include "sorvane-common/owned_bytes.h"
#include "sorvane/core/engine_error.h"
#include "sorvane/store/block_cache.h"
#include "sorvane/store/skip_index.h"

namespace sorvane {

class DeleteBitSet;
class StoreDocumentIter;

inline constexpr size_t kStoreFooterSize = 28;
// The version written when a store holds a run of empty documents, and
// the one written otherwise.
inline constexpr uint32_t kStoreVersion = 3;
inline constexpr uint32_t kStoreVersionWithoutEmptyBlocks = 2;
// What every document of a run of empty documents reads as.
inline constexpr uint8_t kEmptyStoredDocument[1] = {0x80};
// Cache sizes the engine opens stores with.
inline constexpr size_t kSearchCacheBlocks = 100;
inline constexpr size_t kMergeCacheBlocks = 1;

class StoreReader {
 public:
  // `cache_capacity_blocks` 0 means no cache.
  static IoResult<StoreReader> open(const FileSlice& body, size_t cache_capacity_blocks);

  // The block of a layer-0 checkpoint, from the cache or from the file.
  IoResult<OwnedBytes> read_block(const Checkpoint& checkpoint) const;
  // The byte range [first, second) of the document at `pos` inside `block`.
  static EngineResult<std::pair<size_t, size_t>> doc_bytes(const OwnedBytes& block, uint32_t pos);
  // The bytes of a document ("Failed to lookup Doc #<doc>." when no block
  // holds it).
  EngineResult<OwnedBytes> document_bytes(uint32_t doc) const;
  // Every live document in doc-id order; `alive` null means all are alive.
  // The bit set must stay alive while the iteration runs.
  StoreDocumentIter iter_document_bytes(const DeleteBitSet* alive) const;

  SkipLayerCursor checkpoints() const { return skip_index_.checkpoints(); }
  const FileSlice& block_area() const { return block_area_; }
  uint8_t store_version() const { return store_version_; }

  uint64_t cache_hits() const { return cache_->hits.load(); }
  uint64_t cache_misses() const { return cache_->misses.load(); }

 private:
  struct CacheState {
    std::mutex mutex;
    std::optional<BlockCache> cache;
    std::atomic<uint64_t> hits{0};
    std::atomic<uint64_t> misses{0};
  };
  StoreReader(uint8_t version, FileSlice block_area, SkipIndex skip_index, std::shared_ptr<CacheState> cache)
      : store_version_(version),
        block_area_(std::move(block_area)),
        skip_index_(std::move(skip_index)),
        cache_(std::move(cache)) {}

  uint8_t store_version_;
  FileSlice block_area_;
  SkipIndex skip_index_;
  std::shared_ptr<CacheState> cache_;
};

// The merger's walk over a store's live documents: each block read once, in
// order, each document a view of its block. After an error the caller stops.
class StoreDocumentIter {
 public:
  StoreDocumentIter(StoreReader reader, const DeleteBitSet* alive)
      : reader_(std::move(reader)), checkpoints_(reader_.checkpoints()), alive_(alive) {}

  // The next live document's bytes, nothing at the end, or the error.
  EngineResult<std::optional<OwnedBytes>> next();

 private:
  StoreReader reader_;
  SkipLayerCursor checkpoints_;
  const DeleteBitSet* alive_;
  Checkpoint current_{};
  OwnedBytes block_;
  uint32_t doc_ = 0;
  bool done_ = false;
};

}  // namespace sorvane

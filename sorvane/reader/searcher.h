#pragma once
// Searcher: an immutable view of one committed state of an index: one
// SegmentReader per segment of meta.json, in its order (a document's
// segment ordinal is its reader's position), each with its own store
// reader, and the tracked generation that names those segments.
//
// It is also the statistics source of BM25 scoring: token and document
// counts and document frequencies summed over its segments.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "sorvane/core/executor.h"
#include "sorvane/core/index.h"
#include "sorvane/core/inventory.h"
#include "sorvane/core/segment_id.h"
#include "sorvane/query/bm25_statistics.h"
#include "sorvane/reader/segment_reader.h"
#include "sorvane/schema/document.h"
#include "sorvane/store/store_reader.h"

namespace sorvane {

// Which segments (with their delete state) a searcher reads.
struct SearcherGeneration {
  std::map<SegmentId, std::optional<uint64_t>> segments;
  uint64_t generation_id = 0;

  static SearcherGeneration from_segment_readers(const std::vector<std::shared_ptr<const SegmentReader>>& readers,
                                                 uint64_t generation_id);
};

using GenerationInventory = Inventory<SearcherGeneration>;

// A document's place in a searcher: segment ordinal and local doc id.
struct DocAddress {
  uint32_t segment_ord = 0;
  uint32_t doc_id = 0;
  friend bool operator==(const DocAddress&, const DocAddress&) = default;
};

// One store reader per segment reader, in order, each with its own cache of
// `cache_blocks` blocks; the first failure to open is returned.
EngineResult<std::vector<StoreReader>> searcher_store_readers(
    const std::vector<std::shared_ptr<const SegmentReader>>& readers, size_t cache_blocks);

class Searcher final : public Bm25StatisticsProvider {
 public:
  // Opens one store reader per segment reader with `store_cache_blocks`
  // blocks of cache; a store that fails to open fails the whole searcher.
  // The generation must name exactly the readers' segments (stops
  // otherwise).
  static EngineResult<std::shared_ptr<const Searcher>> create(Index index,
                                                              std::vector<std::shared_ptr<const SegmentReader>> readers,
                                                              Tracked<SearcherGeneration> generation,
                                                              size_t store_cache_blocks);

  const Schema& schema() const { return schema_; }
  const Index& index() const { return index_; }
  const std::vector<std::shared_ptr<const SegmentReader>>& segment_readers() const { return segment_readers_; }
  const SegmentReader& segment_reader(uint32_t segment_ord) const { return *segment_readers_.at(segment_ord); }
  const StoreReader& store_reader(uint32_t segment_ord) const { return store_readers_.at(segment_ord); }
  const Tracked<SearcherGeneration>& generation() const { return generation_; }
  // Searches map their per-segment work through it: the executor of the
  // index handle the searcher was made from.
  const Executor& executor() const { return index_.executor(); }

  // The stored values of a document. A doc id past the segment's stored
  // documents is InvalidArgument "Failed to lookup Doc #<doc>."; damaged
  // bytes are the store's or the decoder's error. `segment_ord` must be
  // below the number of segments (stops otherwise).
  EngineResult<DefaultDocument> fetch_document(DocAddress address) const;

  // Statistics (Bm25StatisticsProvider).
  EngineResult<uint64_t> total_num_tokens(Field field) const override;
  EngineResult<uint64_t> total_num_docs() const override;
  EngineResult<uint64_t> doc_freq(const Term& term) const override;

  Searcher(Index index, std::vector<std::shared_ptr<const SegmentReader>> readers, std::vector<StoreReader> stores,
           Tracked<SearcherGeneration> generation);

 private:
  Schema schema_;
  Index index_;
  std::vector<std::shared_ptr<const SegmentReader>> segment_readers_;
  std::vector<StoreReader> store_readers_;
  Tracked<SearcherGeneration> generation_;
};

}  // namespace sorvane

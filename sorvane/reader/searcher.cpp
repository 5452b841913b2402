/*
 * Answers document fetches and term statistics over a fixed set of segments. Creation checks the
 * segments against the tracked generation and opens one store reader for each. The segment readers
 * and store readers stay in the same order, so one segment ordinal selects from both. Statistics
 * are summed over the segments on each call.
 */
#include "sorvane/reader/searcher.h"

#include <string>

#include "sorvane-common/as_bytes.h"
#include "sorvane-common/fatal.h"
#include "sorvane/schema/stored_document.h"

namespace sorvane {

SearcherGeneration SearcherGeneration::from_segment_readers(
    const std::vector<std::shared_ptr<const SegmentReader>>& readers, uint64_t generation_id) {
  SearcherGeneration generation;
  generation.generation_id = generation_id;
  // The delete opstamp is part of the entry, so the same segment with newer deletions no longer
  // matches.
  for (const auto& reader : readers) generation.segments.emplace(reader->segment_id(), reader->delete_opstamp());
  return generation;
}

// The schema is taken from index before index is moved, which relies on schema_ being declared
// ahead of index_.
Searcher::Searcher(Index index, std::vector<std::shared_ptr<const SegmentReader>> readers,
                   std::vector<StoreReader> stores, Tracked<SearcherGeneration> generation)
    : schema_(index.schema()),
      index_(std::move(index)),
      segment_readers_(std::move(readers)),
      store_readers_(std::move(stores)),
      generation_(std::move(generation)) {}

EngineResult<std::vector<StoreReader>> searcher_store_readers(
    const std::vector<std::shared_ptr<const SegmentReader>>& readers, size_t cache_blocks) {
  std::vector<StoreReader> stores;
  stores.reserve(readers.size());
  for (const auto& reader : readers) {
    SORVANE_ASSIGN_OR_RETURN(auto store, reader->get_store_reader(cache_blocks));
    stores.push_back(std::move(store));
  }
  return stores;
}

EngineResult<std::shared_ptr<const Searcher>> Searcher::create(
    Index index, std::vector<std::shared_ptr<const SegmentReader>> readers, Tracked<SearcherGeneration> generation,
    size_t store_cache_blocks) {
  // Rebuilt with the generation's own id, so only segment ids and delete opstamps are compared.
  if (SearcherGeneration::from_segment_readers(readers, generation->generation_id).segments != generation->segments) {
    fatal("Set of segments referenced by this Searcher and its SearcherGeneration must match");
  }
  // Has to come before readers is moved into the searcher below.
  SORVANE_ASSIGN_OR_RETURN(auto stores, searcher_store_readers(readers, store_cache_blocks));
  return std::make_shared<const Searcher>(std::move(index), std::move(readers), std::move(stores),
                                          std::move(generation));
}

EngineResult<DefaultDocument> Searcher::fetch_document(DocAddress address) const {
  // A wrong ordinal is treated as a caller's mistake and is fatal, while a wrong doc id returns an
  // error from the store.
  if (address.segment_ord >= store_readers_.size()) {
    fatal("segment ordinal " + std::to_string(address.segment_ord) + " out of range");
  }
  const StoreReader& store = store_readers_[address.segment_ord];
  SORVANE_ASSIGN_OR_RETURN(auto bytes, store.document_bytes(address.doc_id));
  return deserialize_stored_document(bytes.bytes(), store.store_version());
}

EngineResult<uint64_t> Searcher::total_num_tokens(Field field) const {
  uint64_t total = 0;
  for (const auto& reader : segment_readers_) {
    SORVANE_ASSIGN_OR_RETURN(auto index, reader->segment_inverted_index(field));
    total += index->total_num_tokens();
  }
  return total;
}

EngineResult<uint64_t> Searcher::total_num_docs() const {
  uint64_t total = 0;
  // max_doc() includes deleted documents, so this is not the number of live ones.
  for (const auto& reader : segment_readers_) total += reader->max_doc();
  return total;
}

EngineResult<uint64_t> Searcher::doc_freq(const Term& term) const {
  const std::span<const uint8_t> key = as_bytes(term.value_bytes());
  uint64_t total = 0;
  for (const auto& reader : segment_readers_) {
    SORVANE_ASSIGN_OR_RETURN(auto index, reader->segment_inverted_index(term.field()));
    // The dictionary's count is not reduced by deletions.
    if (auto info = index->terms().get(key)) total += info->doc_freq;
  }
  return total;
}

}  // namespace sorvane

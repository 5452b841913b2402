#pragma once
// SegmentReader: read access to one committed segment: its per-field
// inverted indexes, fast-field columns, field norms, document store and
// the set of its documents still alive.
//
// Opening reads the composite tables of ".term", ".idx" and ".pos" (a
// segment without ".pos" opens with no position sections), opens ".fast"
// and ".fieldnorm", keeps ".store" unread, and reads the delete file when
// the meta counts deleted documents. After `open` no file of the folder is
// opened again: every later read goes through the slices taken here.
//
// Immutable once opened, except the cache of per-field inverted-index
// readers, which fills on first use under a reader-writer lock (shared for
// look-ups, exclusive only to insert; no lock is held while a field is
// opened). Two threads missing the same field both open it and the later
// insert wins. Fields without postings in the segment get a fresh empty
// reader that is not cached. The values its users derive from the segment
// (`derived`) are cached the same way.

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sorvane-common/delete_bitset.h"
#include "sorvane-common/file_slice.h"
#include "sorvane/core/engine_error.h"
#include "sorvane/core/segment_id.h"
#include "sorvane/directory/composite_file.h"
#include "sorvane/fastfield/fast_field_readers.h"
#include "sorvane/fieldnorm/fieldnorm_reader.h"
#include "sorvane/postings/inverted_index_reader.h"
#include "sorvane/schema/field.h"
#include "sorvane/schema/schema.h"
#include "sorvane/store/store_reader.h"

namespace sorvane {

class Segment;

class SegmentReader {
 public:
  // Opens the segment's component files. `extra_alive` (same segment)
  // further restricts the alive documents: combined with the stored set by
  // intersection. A delete file whose bit count is not the segment's max_doc
  // is DataCorruption of that file.
  static EngineResult<std::shared_ptr<const SegmentReader>> open(
      const Segment& segment, std::optional<DeleteBitSet> extra_alive = std::nullopt);

  // The field's inverted index: cached after the first open; a fresh empty
  // reader when the field is not indexed or has no postings here. Missing
  // term or position sections of a field with postings are DataCorruption;
  // a damaged dictionary or postings header is IoError. Safe from any
  // thread.
  EngineResult<std::shared_ptr<const InvertedIndexReader>> segment_inverted_index(Field field) const;

  const SegmentId& segment_id() const { return segment_id_; }
  std::optional<uint64_t> delete_opstamp() const { return delete_opstamp_; }
  uint32_t max_doc() const { return max_doc_; }
  uint32_t num_docs() const { return num_docs_; }
  uint32_t num_deleted_docs() const { return max_doc_ - num_docs_; }
  const std::optional<DeleteBitSet>& alive_bitset() const { return alive_; }
  bool is_deleted(uint32_t doc) const { return alive_ && !alive_->is_alive(doc); }
  const Schema& schema() const { return schema_; }
  const FastFieldReaders& fast_fields() const { return fast_fields_; }
  const FieldNormReaders& fieldnorm_readers() const { return fieldnorms_; }
  // The field's norms; nothing when the field keeps none.
  EngineResult<std::optional<FieldNormReader>> fieldnorm_reader_for_field(Field field) const {
    return fieldnorms_.get_field(field);
  }
  // A new store reader over the segment's ".store" body with its own cache
  // of `cache_blocks` blocks.
  EngineResult<StoreReader> get_store_reader(size_t cache_blocks) const;

  // A value a user of the segment derives from it (columns opened, tables
  // read), made by `make` (returning std::shared_ptr<const T>, never null)
  // on the key's first use and kept while this reader lives, so repeated
  // searches over one reader pay for it once; a reader opened later (after
  // a reload) makes its own. A key always names the same T. Safe from any
  // thread: two threads missing the key may both make it, the first insert
  // is kept and returned to both.
  template <class T, class Make>
  std::shared_ptr<const T> derived(std::string_view key, Make&& make) const {
    if (auto found = find_derived(key)) return std::static_pointer_cast<const T>(found);
    std::shared_ptr<const T> made = make();
    return std::static_pointer_cast<const T>(keep_derived(key, std::move(made)));
  }

  SegmentReader(SegmentId id, std::optional<uint64_t> delete_opstamp, CompositeFile terms, CompositeFile postings,
                CompositeFile positions, FastFieldReaders fast_fields, FieldNormReaders fieldnorms, FileSlice store,
                Schema schema, std::optional<DeleteBitSet> alive, uint32_t max_doc);

 private:
  struct FieldCache {
    mutable std::shared_mutex mutex;
    std::unordered_map<Field, std::shared_ptr<const InvertedIndexReader>> readers;
    std::unordered_map<std::string, std::shared_ptr<const void>> derived;
  };

  std::shared_ptr<const void> find_derived(std::string_view key) const;
  // Inserts `value` unless the key has one already; answers the kept one.
  std::shared_ptr<const void> keep_derived(std::string_view key, std::shared_ptr<const void> value) const;

  SegmentId segment_id_;
  std::optional<uint64_t> delete_opstamp_;
  CompositeFile terms_;
  CompositeFile postings_;
  CompositeFile positions_;
  FastFieldReaders fast_fields_;
  FieldNormReaders fieldnorms_;
  FileSlice store_;
  Schema schema_;
  std::optional<DeleteBitSet> alive_;
  uint32_t max_doc_;
  uint32_t num_docs_;
  std::shared_ptr<FieldCache> cache_ = std::make_shared<FieldCache>();
};

// What a field records in its postings, or nothing when it is not indexed:
// text and JSON fields their indexing options' option, facets Basic, other
// types Basic when their "indexed" flag is set.
std::optional<RecordOption> field_record_option(const FieldEntry& entry);

}  // namespace sorvane

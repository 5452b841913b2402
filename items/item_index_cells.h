#pragma once
// The item index's shared handles, set once during start-up and never
// cleared:
//
//   SEARCH_FIELDS  the 44 field handles; read without a lock
//   SEARCH_READER  the reader behind a read-write lock: searches and finders
//                  take it shared, listings and reloads exclusively
//   INDEX_WRITER   the writer behind an exclusive lock; every writer of item
//                  documents takes it, blocking or with a deadline
//   ITEM_INDEX     the index itself (schema, settings, analyzers); read
//                  without a lock
//
// A handle read before start-up filled it is absent (nullptr); its user
// reports "<NAME> not initialized" or skips its work. Nothing ever creates a
// handle on first use: an index made early would be kept while start-up's
// own index received the writes.
//
// The handles live in one ItemIndexCells: the program has one
// (item_index_cells()), each test makes its own.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "items/item_schema.h"
#include "runtime/once_cell.h"
#include "sorvane/sorvane_fwd.h"

namespace items {

inline constexpr const char* kSearchFieldsMissing = "SEARCH_FIELDS not initialized";
inline constexpr const char* kSearchReaderMissing = "SEARCH_READER not initialized";
inline constexpr const char* kIndexWriterMissing = "INDEX_WRITER not initialized";
inline constexpr const char* kItemIndexMissing = "ITEM_INDEX not initialized";

// SEARCH_READER's value: the reader and the lock over it.
struct SearchReader {
  explicit SearchReader(sorvane::IndexReader r) : reader(std::move(r)) {}
  std::shared_timed_mutex lock;
  sorvane::IndexReader reader;
};

// INDEX_WRITER's value: the writer and the lock that every user takes.
struct IndexWriterCell {
  explicit IndexWriterCell(sorvane::IndexWriter w) : writer(std::move(w)) {}
  std::timed_mutex lock;
  sorvane::IndexWriter writer;
  // The crawls under way that widened the writer's indexing (under `lock`):
  // the first widens it, the last to end narrows it back.
  std::size_t widening_crawls = 0;
  uint32_t narrow_threads = 0;
  uint32_t narrow_budget = 0;
};

// How long the operations wait for the locks; tests shrink them.
struct ItemIndexLimits {
  // SEARCH_READER, shared, by the item finder.
  std::chrono::milliseconds finder_reader_wait{100};
  // INDEX_WRITER, by the kind delete.
  std::chrono::milliseconds kind_delete_writer_wait{2000};
};

class ItemIndexCells {
 public:
  // Out of line: they destroy the index handle, which only the engine's
  // full headers describe.
  ItemIndexCells();
  ~ItemIndexCells();

  const SearchFields* search_fields() const { return search_fields_.get(); }
  SearchReader* search_reader() const { return unwrap(search_reader_.get()); }
  IndexWriterCell* index_writer() const { return unwrap(index_writer_.get()); }
  const sorvane::Index* item_index() const { return unwrap(item_index_.get()); }

  // Sets SEARCH_FIELDS; false (the first value kept) when it was set.
  bool set_search_fields(SearchFields fields) { return search_fields_.set(fields); }

  // The publishing step of start-up: SEARCH_READER, then ITEM_INDEX, then
  // INDEX_WRITER. A handle that is set keeps its value and the new one is
  // dropped.
  void publish(sorvane::IndexReader reader, sorvane::Index index, sorvane::IndexWriter writer);

  ItemIndexLimits limits;

  // Set while the re-index of file and folder items and application icons
  // runs (set by the command that starts it, cleared when it ends); fired
  // shortcuts are dropped meanwhile.
  std::atomic<bool> reindex_in_progress{false};

 private:
  template <class T>
  static T* unwrap(const std::unique_ptr<T>* cell) {
    return cell ? cell->get() : nullptr;
  }

  runtime::OnceCell<SearchFields> search_fields_;
  runtime::OnceCell<std::unique_ptr<SearchReader>> search_reader_;
  runtime::OnceCell<std::unique_ptr<sorvane::Index>> item_index_;
  runtime::OnceCell<std::unique_ptr<IndexWriterCell>> index_writer_;
};

// The program's handles.
ItemIndexCells& item_index_cells();

}  // namespace items

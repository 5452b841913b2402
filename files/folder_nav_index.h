#pragma once
// The folder-navigation index: a small full-text index, separate from the
// item index, whose only content is the entries of the folder open in the
// launcher's folder view. It lives in a fresh private temporary folder made
// at every start, so nothing of it survives the run. Its log word is
// ALT_VEZO.
//
//   ALT_VEZO_WRITER  the writer (with the index it writes) behind a
//                    read-write lock: navigation and clearing take it
//                    exclusively, searches shared; never with a time limit
//   ALT_VEZO_READER  the reader behind its own read-write lock, taken
//                    exclusively by searches and reloads
//
// Lock order, kept by every user: the writer lock, then the reader lock.
// Both handles are set once by the opening task (reader first) and never
// cleared; before that the index counts as not initialised.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>

#include "commands/commands.h"
#include "runtime/once_cell.h"
#include "sorvane/sorvane_fwd.h"

namespace files {

inline constexpr const char* kFolderNavMissing = "ALT_VEZO index not initialized!";
inline constexpr std::uint32_t kFolderNavWriterBudget = 20'000'000;

// The index's 16 fields in id order: name, type, name_raw, abbrev, icon,
// bundleID, path, location, last_modified, extension, kind, executable,
// usage, name_length, name_tokens, words. Text fields use the "default"
// (with positions) or "raw" analyzer; name_length is the only fast field
// and, with name_tokens, the only one not stored.
sorvane::Schema build_folder_nav_schema();

// ALT_VEZO_WRITER's value. `clears_done` is the highest clearing ticket
// already served (guarded by `lock`).
struct FolderNavWriter {
  // Out of line: they move and destroy the index handle, which only the
  // engine's full headers describe.
  FolderNavWriter(sorvane::Index i, sorvane::IndexWriter w);
  ~FolderNavWriter();
  std::shared_mutex lock;
  std::unique_ptr<const sorvane::Index> index;
  sorvane::IndexWriter writer;
  std::uint64_t clears_done = 0;
};

// ALT_VEZO_READER's value.
struct FolderNavReader {
  explicit FolderNavReader(sorvane::IndexReader r) : reader(std::move(r)) {}
  std::shared_mutex lock;
  sorvane::IndexReader reader;
};

class FolderNavCells {
 public:
  FolderNavWriter* writer() const { return unwrap(writer_.get()); }
  FolderNavReader* reader() const { return unwrap(reader_.get()); }

  // Publishes the reader, then the writer; a handle already set keeps its
  // value.
  void publish(sorvane::IndexReader reader, sorvane::Index index, sorvane::IndexWriter writer);

  // Tickets of the clearings asked for in the background. A navigation
  // empties the index itself and marks every ticket handed out before it
  // as served, so a clearing asked for earlier but run later never wipes
  // the entries of a folder opened after it was asked for.
  std::uint64_t take_clear_ticket() { return ++clears_requested_; }
  std::uint64_t last_clear_ticket() const { return clears_requested_.load(); }

 private:
  template <class T>
  static T* unwrap(const std::unique_ptr<T>* cell) {
    return cell ? cell->get() : nullptr;
  }
  runtime::OnceCell<std::unique_ptr<FolderNavReader>> reader_;
  runtime::OnceCell<std::unique_ptr<FolderNavWriter>> writer_;
  std::atomic<std::uint64_t> clears_requested_{0};
};

// The program's handles.
FolderNavCells& folder_nav_cells();

// Creates the index in `directory` (fresh: no meta file) with the schema,
// an uncompressed document store in blocks of 16,384 bytes and the
// default analyzers, then its writer (20,000,000 bytes) and reader, and
// publishes them. The engine's error text when a step fails (nothing is
// published then).
sorvane::Result<void> open_folder_nav_index_in(FolderNavCells& cells,
                                               std::unique_ptr<sorvane::IndexDirectory> directory);

// The start-up task: the index in a new private temporary folder, then
// "ALT_VEZO initialized successfully". A failure ends the task alone with
// a line on standard error ("ALT_VEZO_FAIL" when the folder cannot be
// made); the index stays not initialised.
void open_folder_nav_index(FolderNavCells& cells);

// Empties the index while its writer lock is held exclusively: deletes
// every document ("ALT_VEZO cleared"), commits, merges what segments the
// meta file still lists and deletes the files nothing refers to, with
// their progress lines on standard output and failures on standard error
// ("ALT_VEZO_COMMIT_ERR -- " ends the clearing; "ALT_VEZO_MERGE_ERR -- ",
// "ALT_GC_ERR "), and "FREE_ALT_VEZO Complete" last.
void clear_folder_nav_index_locked(FolderNavWriter& writer);

// Steps 'merge' and 'collect garbage' of the clearing, apart.
void compact_folder_nav_index_locked(FolderNavWriter& writer);

// The clearing task: nothing before the index is open; otherwise it takes
// the writer lock and clears, unless a navigation has emptied the index
// since the ticket was taken.
void clear_folder_nav_index(FolderNavCells& cells, std::uint64_t ticket);

// Takes a ticket and queues the clearing through `spawn`, not waiting.
void spawn_clear_folder_nav_index(FolderNavCells& cells, const std::function<void(std::function<void()>)>& spawn);

}  // namespace files

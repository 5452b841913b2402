#pragma once
// The reconciler of the file watcher: brings the item index in step with a
// batch of changed paths.
//
// For each path of the batch, in the batch's own order:
//   - a path the ignore file keeps out is skipped: the file is applied as
//     the crawls apply it, matched relative to every folder above the path,
//     and a path below an ignored folder is ignored with it;
//   - a path at or below a hidden folder (HiddenItems rows of kind "dir") is
//     skipped;
//   - missing on disk but indexed: removed (its documents and those below
//     it); on disk but not indexed: added (a folder with its entries);
//     an indexed file whose stored modification second differs from the
//     disk's: rebuilt; an indexed folder is never rebuilt.
// Classification runs under the shared SEARCH_READER lock; the changes under
// INDEX_WRITER, which is held from the first add until the commit, with the
// realm sync just before the commit. Then the reader is reloaded.
//
// The ignore rules are read again when they are 30 s old, the hidden folders
// when they are 60 s old; each batch works on the values it was handed, a
// later reload does not change them. Every lock wait is bounded (1 s).
//
// Lines: "get_vantrel_ignore: ..." and "get_hidden_item_paths: ..." on
// standard output, "RECONCILE_BATCH: ..." on standard error.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files/file_documents.h"
#include "items/items.h"
#include "mdb/mdb.h"
#include "platform/gitignore.h"
#include "runtime/hooks.h"
#include "sorvane-common/result.h"

namespace files {

// A document whose path is gone: the path's text and the path.
struct RemovedPath {
  std::string text;
  std::filesystem::path path;
};

// Told of the removed and added paths of a batch while INDEX_WRITER is held,
// before the commit.
using SyncRealms =
    std::function<void(const std::vector<RemovedPath>& removed, const std::vector<std::filesystem::path>& added)>;

// The realms' sync (bound by the program's wiring).
runtime::RequiredHook<SyncRealms>& sync_realms_on_file_event();

// Whether the ignore rules (read from a file that applies in every folder)
// keep `path` out: the path or a folder above it is ignored, each matched
// relative to every folder above it, the nearest deciding first. Only the
// entries below `root` are tested (the crawls never test their root).
bool ignored_by_rules(const platform::Gitignore& rules, const std::filesystem::path& path, bool is_dir,
                      const std::filesystem::path& root = "/");

// Whether `text` is one of the folders or lies below one ("/x/Pro" hides
// "/x/Pro/a", not "/x/Projects").
bool under_hidden_folder(std::string_view text, const std::vector<std::string>& hidden);

// The two caches, shared by every batch of a process.
struct ReconcileCaches {
  std::shared_timed_mutex ignore_lock;
  std::shared_ptr<const platform::Gitignore> ignore_rules;
  std::uint64_t ignore_loaded_ms = 0;
  std::shared_timed_mutex hidden_lock;
  std::shared_ptr<const std::vector<std::string>> hidden_dirs;
  std::uint64_t hidden_loaded_ms = 0;
};

// The program's caches.
ReconcileCaches& reconcile_caches();

// What a batch works with; tests set each.
struct ReconcileContext {
  const items::ItemIndexCells& cells;
  const mdb::ConnectionCell& main_db;
  ReconcileCaches& caches;
  FileDocContext documents;
  // The ignore file "vantrel_ignore.txt"; its failure's text.
  std::function<sorvane::Result<std::filesystem::path>()> ignore_file;
  // The folder the crawls start from (the home folder): the ignore rules
  // apply to the entries below it.
  std::filesystem::path crawl_root = "/";
  // Wall-clock milliseconds since 1970.
  std::function<std::uint64_t()> now_ms;
  std::chrono::milliseconds ignore_max_age{30'000};
  std::chrono::milliseconds hidden_max_age{60'000};
  std::chrono::milliseconds lock_wait{1'000};
  SyncRealms sync_realms;  // empty: nobody is told
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
};

// The program's: its item index, main database, caches, documents, ignore
// file, home folder, system clock and the realm hook when bound.
ReconcileContext program_reconcile_context();

// Reconciles one batch (path text to path). False when an index lock stayed
// busy and the whole batch must be tried again; true when it was handled
// (or could never be: the index is not open).
bool reconcile_fs_events(const std::unordered_map<std::string, std::filesystem::path>& pending,
                         const ReconcileContext& context);

}  // namespace files

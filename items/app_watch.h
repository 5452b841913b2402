#pragma once
// The Applications watcher: after the start-up scan it keeps the indexed
// applications current while the program runs.
//
// One thread (watch_applications) drains the file events of the
// application folders, keeps the ones that concern a bundle and reconciles
// the bundles in batches: a bundle on disk but not indexed is added (and
// joins the realms that take every application), one indexed but gone is
// removed (with its realm rows). A changed custom icon (the file "Icon\r"
// written inside a bundle) throws the cached icon away, renders it again,
// rewrites the application's document and tells the launcher page
// ("app-icon-updated", payload null, to window "main").
//
// Watched roots, in order: the applications root ("/Applications"),
// <home>/Applications, <home>/Downloads with `include_downloads`, then the
// desktop's application folders (platform/desktop_entries.h). Each is
// watched with its whole subtree; one that does not exist is left out
// quietly (this system usually has no "/Applications"), one that exists but
// cannot be watched is told on standard output and left out, and the others
// are still watched.
//
// A desktop entry file (".desktop", not hidden) in those folders is
// reconciled by its desktop id: the id's deciding entry, when shown, is the
// one document of that id (a removed, hidden or shadowed file's document
// goes, the entry that now decides the id comes in, with its icon); the
// realm step follows for each path that came or went.
//
// Batches: a batch runs when the pending bundles and icon roots together
// reach 50, or when 1.5 s have passed since the last one. Only a kept event
// or a wait that ended quietly leads to that check, so a stream of dropped
// events postpones it.
//
// Reconcile (update_app_doc), under one reconcile mutex so that a second
// reconcile of a path decides only after the first one's reload:
//   1. search the path's document under SEARCH_READER (shared, 1 s);
//   2. decide from the index and the disk: add, remove or nothing;
//   3. take INDEX_WRITER in four attempts (500, 1000, 2000, 3000 ms); when
//      all fail, queue the path for a retry thread that runs 3 s later;
//   4. add the rebuilt document, or delete the path's documents (the path
//      and everything below it), commit, release the writer, reload the
//      reader (shared, 1 s);
//   5. the realm step (realm_app_sync.h).
// Messages go to standard error, the writer attempts and the retry line to
// standard output.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "items/item_index_cells.h"
#include "items/realm_index_maps.h"
#include "mdb/mdb.h"
#include "platform/desktop_entries.h"
#include "platform/file_watcher.h"
#include "platform/icon_provider.h"

namespace platform::shell {
class AppHandle;
}

namespace items {

using std::chrono::milliseconds;

// Every wait of the watcher, the reconcile and the realm step; tests shrink
// them.
struct AppWatchWaits {
  // Since the last batch, and the longest wait for one event.
  milliseconds batch_interval{1500};
  // Before the icon refreshes of a batch: the new icon file is finished.
  milliseconds icon_pause{300};
  // SEARCH_READER, shared, by the reconcile (search and reload).
  milliseconds reader_wait{1000};
  // INDEX_WRITER: one wait per attempt.
  std::array<milliseconds, 4> writer_attempts{milliseconds(500), milliseconds(1000), milliseconds(2000),
                                              milliseconds(3000)};
  // A retry thread's sleep before it reconciles the pending paths.
  milliseconds retry_delay{3000};
  // The pending-retries list: appending to it, and taking it whole.
  milliseconds retry_append_wait{50};
  milliseconds retry_take_wait{100};
  // SEARCH_READER, shared, by the realm add.
  milliseconds realm_reader_wait{200};
  // The realm-index maps.
  milliseconds realm_map_wait{100};
};

// What every reconcile of the program shares: the reconcile mutex, the
// pending retries and the count of retry threads still running.
class AppReconcileState {
 public:
  std::mutex reconcile;

  // Appends `path` when the list's mutex is had within `wait`; false when
  // it was not (the path is not queued).
  bool append_retry(const std::string& path, milliseconds wait);
  // Every pending path, the list left empty; none when the list was never
  // made or its mutex was not had within `wait`.
  std::optional<std::vector<std::string>> take_retries(milliseconds wait);

  void retry_thread_started();
  void retry_thread_ended();
  // Waits until no retry thread runs, for at most `limit`; false when some
  // still run.
  bool wait_for_retry_threads(milliseconds limit);
  // Waits until `count` retry threads have been started in all, for at most
  // `limit`; false when fewer were.
  bool wait_for_retry_threads_started(int count, milliseconds limit);

 private:
  std::timed_mutex retries_lock_;
  bool retries_made_ = false;  // guarded by retries_lock_
  std::vector<std::string> retries_;
  std::mutex threads_lock_;
  std::condition_variable threads_changed_;
  int threads_ = 0;
  int threads_started_ = 0;
};

// The program's state.
AppReconcileState& app_reconcile_state();

// What the watcher works with; the defaults are the program's own, the
// realm database is required.
struct AppWatchContext {
  ItemIndexCells* cells = &item_index_cells();
  RealmIndexMaps* realm_maps = &realm_index_maps();
  mdb::ConnectionCell* realm_db = nullptr;
  platform::IconProvider* icons = &platform::desktop_icons();
  AppReconcileState* state = &app_reconcile_state();
  // Where "app-icon-updated" goes; null: nowhere.
  platform::shell::AppHandle* app = nullptr;
  platform::FileWatcherFactory make_watcher = platform::inotify_file_watcher;
  // The first watched root.
  std::filesystem::path applications_root = "/Applications";
  // The desktop's application folders, watched after the bundle roots.
  std::vector<platform::ApplicationFolder> entry_folders;
  // The home folder as text (empty when there is none or it is not UTF-8).
  std::string home;
  // The clock of the batches.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  AppWatchWaits waits;
};

// The program's context: its handles, its application handle and its home
// folder.
AppWatchContext program_app_watch_context();

// ---- events -------------------------------------------------------------

enum class AppEventClass { Dropped, Changed, IconChange };

// What an event at `path` (its first path) means for the applications.
AppEventClass classify_app_event(platform::FileEventKind kind, const std::filesystem::path& path);

// The pending work of the next batch.
class AppChangeBatcher {
 public:
  AppChangeBatcher(std::chrono::steady_clock::time_point start, milliseconds interval, std::size_t batch_size = 50);

  // Takes one event; true when it was kept.
  bool take(const platform::FileEvent& event);
  // Whether a batch is due now (checked after a kept event and after a
  // quiet wait).
  bool due(std::chrono::steady_clock::time_point now) const;

  struct Batch {
    std::vector<std::filesystem::path> changed;  // in path-text order
    std::vector<std::string> icon_roots;
  };
  // The pending work, the sets left empty.
  Batch take_batch();
  // The batch ended at `now`.
  void flushed(std::chrono::steady_clock::time_point now) { last_flush_ = now; }

  std::size_t pending() const { return changed_.size() + icon_changed_.size(); }

 private:
  std::chrono::steady_clock::time_point last_flush_;
  milliseconds interval_;
  std::size_t batch_size_;
  std::map<std::string, std::filesystem::path> changed_;
  std::set<std::string> icon_changed_;
};

// ---- the watcher --------------------------------------------------------

// Runs until the event channel disconnects (set-up messages on standard
// output).
void watch_applications(bool include_downloads, const AppWatchContext& context);

// The body of the thread that program start spawns once: the watcher over
// the program's context.
void applications_watcher_thread_entry(bool include_downloads);

// The icon refresh of one bundle root text (the batch's 300 ms pause is the
// caller's).
void refresh_app_icon(const std::string& root, const AppWatchContext& context);

// ---- reconcile ----------------------------------------------------------

void update_app_doc(const std::filesystem::path& path, const AppWatchContext& context);

// Appends `path` to the pending retries and starts one retry thread.
void queue_app_retry(const std::string& path, const AppWatchContext& context);

// A retry thread's body: sleeps, then reconciles every pending path.
void reindex_changed_apps(const AppWatchContext& context);

}  // namespace items

#pragma once
// Two background tasks of the item index that others start and never wait
// for; both run on the task pool.
//
// The re-index rebuilds the file and folder part of the index on request:
// it deletes every "File" and "dir" item and every external-drive item,
// crawls the home folder again, then the iCloud Drive tree ("Library/Mobile
// Documents") and the cloud storage tree ("Library/CloudStorage") of the
// home folder when their settings ask for them and the folders exist, hides
// the hidden items again, and finally extracts the content of the files it
// crawled (after the hiding, so that no hidden file regains a document
// through its content). The cells' reindex_in_progress
// (item_index_cells.h) keeps it to one at a time: the request sets it with
// an exchange, and the task clears it when it ends, however it ends. When a
// kind delete cannot get the index writer in time the task ends there: the
// crawl would add every file a second time.
//
// The focus-loss clean-up empties the pending chord state and deletes the
// Apple Notes items (kind "Note") when the launcher panel stops being the
// key window.
#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>

#include "items/item_index_cells.h"
#include "runtime/hooks.h"
#include "runtime/task_pool.h"
#include "sorvane-common/result.h"

namespace application_settings {
class SettingsCell;
}

namespace items {

// What the tasks ask of the subsystems that own the files, the drives, the
// hidden items and the shortcut state (bound by the program's wiring).
struct MaintenanceHooks {
  // Crawls the home folder into the item index (its failure is its own).
  runtime::RequiredHook<std::function<void()>> index_home_folder{"index_home_folder"};
  // Indexes one folder tree into the item index.
  runtime::RequiredHook<std::function<void(const std::filesystem::path&)>> index_folder_tree{"index_folder_tree"};
  // Deletes the documents of every attached drive.
  runtime::RequiredHook<std::function<void()>> remove_all_external_hdd_from_search_index_impl{
      "remove_all_external_hdd_from_search_index_impl"};
  // Removes the hidden items from the item index again.
  runtime::RequiredHook<std::function<void()>> load_hidden_items{"load_hidden_items"};
  // Extracts the content of the files the crawls just queued (the start-up
  // pass has taken its lists long ago).
  runtime::RequiredHook<std::function<void()>> extract_crawled_content{"extract_crawled_content"};
  // Empties the pending chord, double tap and akimbo press, each under its
  // own lock.
  runtime::RequiredHook<std::function<void()>> clear_pending_chords{"clear_pending_chords"};
};

// The program's hooks.
MaintenanceHooks& maintenance_hooks();

inline constexpr std::string_view kReindexSkipping = "[vantrel]: reindex already in progress, skipping";
inline constexpr std::string_view kNoCloudFolder = "No iCloud folder found. Skipping indexing.";

struct ReindexTask {
  const ItemIndexCells& cells;
  application_settings::SettingsCell& settings;
  MaintenanceHooks& hooks;
  std::atomic<bool>& in_progress;
  std::function<sorvane::Result<std::filesystem::path>()> home_dir;
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
};

// The re-index; clears `in_progress` when it ends.
void reindex_items_task(const ReindexTask& task);

// Hands reindex_items_task to `pool` and returns at once.
void spawn_reindex_items_task(runtime::TaskPool& pool, ReindexTask task);

// The request: sets `in_progress` and starts the task unless it was set
// already, in which case it prints the skipping line on `task.out`. Whether
// a task was started.
bool start_reindex_unless_running(runtime::TaskPool& pool, ReindexTask task);

// The program's re-index over `settings`: the program's handles, hooks, flag
// and home folder.
ReindexTask program_reindex_task(application_settings::SettingsCell& settings);

// The focus-loss clean-up: the chord state, then the "Note" items (a failed
// delete is ignored).
void clear_chords_and_notes_task(const ItemIndexCells& cells, MaintenanceHooks& hooks);

}  // namespace items

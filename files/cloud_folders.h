#pragma once
// The folders indexed only on request, and the file-search switch:
//
//   icloudDriveIndexed   "Library/Mobile Documents" of the home folder
//   cloudStorageIndexed  "Library/CloudStorage" of the home folder
//   fsMode "none"        every File and dir document removed
//
// Turning a folder on indexes its tree (folder_tree.h) and then extracts the
// content of what it queued; turning it off removes its documents. Each is a
// task on the blocking pool that reports nothing back to the page.
//
// Removal waits for INDEX_WRITER and then SEARCH_READER instead of giving
// up when another writer is busy, matches the folder itself and what lies
// below it (never a sibling that merely shares the name's beginning, such as
// "CloudStorageOld" beside "CloudStorage"), and repeats until no document
// is left, however many there are. Hiding a folder uses the same routine.
#include <cstddef>
#include <functional>
#include <iostream>
#include <string_view>

#include "files/content_extraction.h"
#include "files/folder_tree.h"
#include "items/items.h"
#include "settings/settings.h"
#include "sorvane-common/result.h"

namespace files {

inline constexpr std::string_view kICloudDriveFolder = "Library/Mobile Documents";
inline constexpr std::string_view kCloudStorageFolder = "Library/CloudStorage";

// The most documents one removal round reads before it deletes them.
inline constexpr std::size_t kRemovalRoundHits = 100'000;

// Removes every document of kind "File" or "dir" whose path is `folder` or
// begins with `folder` followed by "/". Takes INDEX_WRITER's lock (waiting)
// for the whole call and, per round, SEARCH_READER's: each round searches
// for at most `round_hits` documents, prints "Hiding <n> items ...",
// deletes them, commits and reloads the reader; a round that found fewer
// than `round_hits` is the last. Nothing found: nothing printed or
// committed. The number removed, or the first failure (an unset handle, a
// search, fetch or commit error). The "Hiding" lines go to `progress`
// (none: not printed).
sorvane::Result<std::size_t> remove_folder_documents(std::string_view folder, items::ItemIndexCells& cells,
                                                     std::size_t round_hits = kRemovalRoundHits,
                                                     std::ostream* progress = &std::cout);

// What the tasks work with; tests give their own cells and limits.
struct CloudFolderContext {
  FolderTreeContext tree;
  DeepIndexContext deep;
  std::size_t removal_round_hits = kRemovalRoundHits;
};

CloudFolderContext program_cloud_folder_context();

void index_icloud_drive_task(const CloudFolderContext& context);
void index_cloud_storage_task(const CloudFolderContext& context);
// A folder path that cannot be resolved prints "Failed to resolve iCloud
// path: <error>" or "Failed to resolve Cloud Storage path: <error>"; unset
// handles print "Search index not initialized", "write not initialized" or
// "read not initialized". All on standard error; nothing is removed then.
void unindex_icloud_drive_task(const CloudFolderContext& context);
void unindex_cloud_storage_task(const CloudFolderContext& context);

// Deletes every "File" document, then every "dir" document. A delete that
// did not get the writer in time is tried again until it does; any other
// failure is dropped.
void remove_file_documents_task(const CloudFolderContext& context);

// The follow-ups of the file index's settings over `context`; switching
// file search back on runs `restart_file_indexing`.
settings::FileIndexTasks file_index_tasks(const CloudFolderContext& context,
                                          std::function<void(bool icloud, bool cloud_storage)> restart_file_indexing);

}  // namespace files

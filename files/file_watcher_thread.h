#pragma once
// The file watcher: keeps the file documents of the item index current
// while the program runs.
//
// One thread receives the kernel's file events for the home folder and the
// volumes folder. An event about a volume root (a drive attached or taken
// away) starts the indexing of that drive or purges it; every other event
// passes the ordered path filters below, and the first path of a survivor
// goes into the pending set. The set is handed to the reconciler
// (reconcile.h) every 0.7 s, or as soon as it holds 500 paths; a batch the
// reconciler could not take (an index lock stayed busy) stays in the set
// for the next flush.
//
// The watch itself skips the folders the filters always drop (the home
// folder's Library apart from its two cloud trees, hidden folders,
// node_modules, bundles, ...), so their churn never reaches this thread.
//
// Lines, all on standard error: "Could not determine home directory for
// file watcher", "Error watching HOME path: <e>", "Failed to watch External
// drives: <e>", "fswatch error: <e>", "External HDD connected: <path>",
// "External HDD disconnected: <path>", "HDD_PURGE_ERR for <path>: <e>",
// "File watcher stopped: <e>" (a drive's indexing could not be started),
// "File watcher channel disconnected" and "File watcher loop exited
// unexpectedly".
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "files/reconcile.h"
#include "platform/file_watcher.h"
#include "sorvane-common/result.h"

namespace files {

// The build output folders whose contents get no document.
inline constexpr std::string_view kBuildOutputDirs[] = {"dist",     "build",       "out",           ".next",
                                                        ".nuxt",    ".svelte-kit", "public/assets", "public/packs",
                                                        ".venv",    "__pycache__", ".gradle",       "cmake-build-debug",
                                                        "coverage", ".turbo",      ".cache"};

// The text holds one of the build output folders between two slashes.
bool is_build_output_path(std::string_view text);
// The name ends with ".map" or ".map.js".
bool is_source_map_name(std::string_view name);

// The cloud switches the filters read (acquire loads).
struct CloudSwitches {
  const std::atomic<bool>* icloud;
  const std::atomic<bool>* cloud_storage;
};

// Whether the watcher drops an event whose first path has the text `text`:
// the ordered rules (".DS_Store", a stem beginning with ".", "/.",
// "/Library" outside the cloud trees, node_modules, "/target/", journals,
// "tmp", bundles, libraries, partial downloads, build output, source maps,
// hashed assets, minified bundles, and the cloud trees whose indexing is
// off), the first that matches deciding.
bool watcher_drops_path(std::string_view text, const CloudSwitches& switches);

// Whether a path's text lies in the home folder's Library but outside its
// two cloud trees (such an event is dropped whole, before the drive test).
bool in_home_library(std::string_view text, std::string_view home);

// The volume root `path` names (the volumes folder joined with one drive
// name), as text, when it is one: a name that is not hidden, not a system
// volume ("VM", "Data", "Update", "Preboot", "Recovery", "Macintosh HD",
// "com.apple." names) nor a backup ("TimeMachine", "Backup",
// "localsnapshots"), and the event removes a folder or the path is a folder
// now.
std::optional<std::string> volume_root_of(const std::filesystem::path& path, bool removed_folder,
                                          const std::filesystem::path& volumes);

// The pending changes: path text to path, each path once, and the instant
// of the last flush.
struct PendingFsChanges {
  std::unordered_map<std::string, std::filesystem::path> paths;
  std::chrono::steady_clock::time_point last_flush;
};

// What the watcher thread works with; tests set each.
struct FileWatcherContext {
  platform::FileWatcherFactory make_watcher;
  // The home folder; nothing when it cannot be determined.
  std::function<sorvane::Result<std::filesystem::path>()> home_dir;
  std::function<sorvane::Result<std::filesystem::path>()> volumes_dir;
  CloudSwitches switches;
  std::chrono::milliseconds flush_interval{700};
  std::size_t flush_at = 500;
  // How long a newly attached drive settles before its indexing starts.
  std::chrono::milliseconds drive_delay{1500};
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  // Starts the indexing of a drive on a thread of its own; a failure to
  // start it ends the watcher.
  std::function<sorvane::Result<void>(const std::string& drive)> index_drive;
  // Purges a drive's documents; its failure's text.
  std::function<std::optional<std::string>(const std::string& drive)> purge_drive;
  // Reconciles one batch; false when it must be tried again.
  std::function<bool(const PendingFsChanges&)> reconcile;
  std::ostream* err = &std::cerr;
};

// The folders the program's watcher leaves unwatched below `home`.
platform::WatchSkip watcher_skips(std::filesystem::path home);

// The program's context: the kernel's watcher, the platform's folders, the
// settings' cloud switches, the drive operations and the reconciler.
FileWatcherContext program_file_watcher();

// The watcher thread's body; returns when the event channel closes or the
// set-up fails.
void file_watcher_thread(const FileWatcherContext& context);
void file_watcher_thread();

}  // namespace files

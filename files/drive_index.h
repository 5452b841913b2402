#pragma once
// Attached drives in the file index. Every folder of the volumes folder (a
// link to a folder counts) is a drive, except the system volume: one named
// "Macintosh HD", one whose real path is "/", or one on the device of "/".
// While the setting externalDrivesEnabled is on, the files and folders of
// every drive are File and dir documents of the item index; switching it
// off, or the drive going away, removes them again.
//
// A drive is indexed in two passes, each with 8 walker threads feeding one
// writer thread through a bounded channel (files/batch_writer.h):
//
//   top-level  the drive and its direct entries (channel 5,000, batches of
//              1,000), so the drive's first level is searchable early;
//   deep       each first-level folder in turn, no depth limit (channel
//              10,000, batches of 10,000); a first-level folder's own
//              document is not written again.
//
// The walk skips hidden entries, honours the ignore files and the user's
// "vantrel_ignore.txt", follows no link and enters no folder that
// `drive_walk_keeps` refuses. A drive below the volumes folder that stops
// answering (an entry whose metadata cannot be read) ends the walk of the
// current folder: it was most likely unplugged. The batch writer replaces a
// path's older document, so a drive indexed twice (a mount event racing the
// setting) keeps one document per path. Drive files are not queued for
// content extraction.
//
// The purge removes the documents of a drive's path and of what lies below
// it (path + "/"): purging "USB" leaves "USB2" alone.
//
// Lines on standard output: the task's "Indexing (<path>)", "External HDD
// indexing completed", the listing's failures, the purge's; on standard
// error: the walk's "FILE_INDEX_ERR (top-level): ", "FILE_INDEX_ERR
// (deep): ", "Could not retrieve file metadata for <path>: <error>",
// "Skipping non-existent folder: " and the "HDD Indexing complete: " counts.
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application_settings/application_settings.h"
#include "commands/commands.h"
#include "items/items.h"
#include "platform/walker.h"
#include "runtime/hooks.h"
#include "sorvane-common/result.h"
#include "sorvane/sorvane_fwd.h"

namespace files {

inline constexpr std::string_view kBootVolumeName = "Macintosh HD";
inline constexpr std::size_t kDriveWalkThreads = 8;
inline constexpr std::size_t kTopLevelChannel = 5'000;
inline constexpr std::size_t kDeepChannel = 10'000;
inline constexpr std::chrono::milliseconds kDriveSettingsWait{2'000};
// How long a mount event waits before indexing: the drive's folders may not
// all be readable at the moment its root appears.
inline constexpr std::chrono::milliseconds kMountIndexDelay{1'500};

// The entry's own metadata (links not followed), or its failure's text.
using ReadMetadata = std::function<sorvane::Result<struct stat>(const std::string& path)>;
sorvane::Result<struct stat> read_entry_metadata(const std::string& path);

// What the drive operations work with; the program's comes from
// program_drive_context(), tests give their own.
struct DriveContext {
  items::ItemIndexCells& cells;
  application_settings::SettingsCell& settings;
  // Whether the launcher page has mounted; indexing waits for it.
  std::function<bool()> ui_mounted;
  // Runs a task on the blocking pool.
  std::function<void(std::function<void()>)> spawn;
  // The device of "/": a drive on it is the system volume. None: only the
  // name and the real path decide.
  std::optional<dev_t> system_device = std::nullopt;
  std::size_t walk_threads = kDriveWalkThreads;
  ReadMetadata read_metadata = read_entry_metadata;
  std::chrono::milliseconds settings_wait = kDriveSettingsWait;
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
};

DriveContext program_drive_context();
// Whether the launcher page has mounted (the window layer's flag, bound by
// the program's wiring); the program's drive context reads it.
runtime::RequiredHook<std::function<bool()>>& launcher_page_mounted();

// The entry filter of both passes, by file name only (a name that is not
// UTF-8 is kept): false for "tmp", ".yarn", "node_modules" and names ending
// with ".app", ".library", ".photoslibrary", ".musiclibrary", ".tvlibrary",
// ".lproj", ".localized", "~mobilemail" or "~preferences" (case-sensitive).
bool drive_walk_keeps(std::string_view name);

// Whether `drive` is the system volume rather than an attached drive.
bool is_system_volume(const std::filesystem::path& drive, const DriveContext& context);

// Whether the volumes folder can be read and holds at least one drive;
// "Failed to read /Volumes: <error>" when it cannot be read.
bool has_external_volumes(const DriveContext& context);

// The document of one drive entry from its own metadata. (The walk reads
// the metadata first; an entry whose metadata cannot be read gets no
// document and the line "Could not retrieve file metadata for <path>:
// <error>".)
sorvane::DefaultDocument build_drive_entry_document(const platform::WalkEntry& entry, const struct stat& metadata,
                                                    const items::SearchFields& fields);

// Indexes one drive in two passes. Succeeds at once, doing nothing, while
// the setting is off. Fails with "APP_SETTINGS not initialized", "Could not
// acquire settings lock", "Walk path does not exist: <path>", "Not an
// external drive: <path>", "Failed to resolve vantrel_ignore.txt: <error>"
// or "SEARCH_FIELDS not initialized".
sorvane::Result<void> index_drive_two_phase(const std::filesystem::path& drive, const DriveContext& context);

// The indexing of a newly mounted drive, on the calling thread: prints
// "External HDD indexing complete: <path>", "HDD_INDEX_ERR for <path>:
// <error>" or, when it threw, "HDD indexing panicked for: <path>".
void hdd_index_worker(const std::string& drive, const DriveContext& context);

// For the file watcher's mount event: waits `delay` on the calling thread,
// then runs hdd_index_worker on a detached thread of its own. Fails with
// "failed to spawn thread" when the thread cannot be started.
sorvane::Result<void> start_hdd_index_worker(std::string drive, std::chrono::milliseconds delay = kMountIndexDelay,
                                             DriveContext context = program_drive_context());

// Every drive in turn; one that fails ("EXTERNAL_HDD_ERR <error>") ends the
// run. Ends with "External HDD indexing completed".
void index_external_drives_task(const DriveContext& context);

// The command's and the setting's start: nothing before the page has
// mounted ("Cannot index External drives until UI loads"), for false, for
// none while the setting is off or unreadable within 2 seconds, or without
// a drive; else index_external_drives_task on the blocking pool. `done`
// runs once, when that task ends or at once when nothing starts.
void add_external_hdd_to_search_index_impl(std::optional<bool> enabled, const DriveContext& context,
                                           std::function<void()> done = {});

// Removes the documents of `drive` and of everything below it, holding
// INDEX_WRITER's lock (then SEARCH_READER's) throughout; prints "Nothing to
// purge from <path>" or "External drive purge complete!", a failure
// "PURGE_ERR: <error>" (also returned).
sorvane::Result<void> purge_external_drive_from_index(std::string_view drive,
                                                      items::ItemIndexCells& cells = items::item_index_cells(),
                                                      std::ostream& out = std::cout);

// Purges every drive of the volumes folder; "[no_drives]" when there is
// none. Failures are the purge's own lines.
void remove_all_external_hdd_from_search_index_impl(const DriveContext& context);

// add_external_hdd_to_search_index (externalDrivesEnabled: optional
// boolean; replies null at once) and remove_all_external_hdd_from_search_index
// (replies null once every drive is purged), both on the main thread.
void bind_drive_commands(commands::CommandRegistry& registry, std::function<DriveContext()> context);

}  // namespace files

#pragma once
// MmapDirectory: the index folder on the file system.
//
// Reads are shared read-only memory maps of whole files. A cache maps each
// file's full path to a weak reference on its live map, so every reader of
// a file shares one map while any of them holds it, and re-opening a live
// file is one hash lookup (a hit); a map is unmapped when its last reader
// lets go, cached or not. Empty files are never mapped or cached.
// New files are created exclusively and written through an 8 KiB buffer;
// `finish` hands the file to the folder's sync thread, which forces its data
// to stable storage (fsync) and closes it while the writing thread goes on.
// `sync_directory` first waits until every file finished before the call is
// synced (failing while a file whose sync failed is still in the folder),
// then syncs the folder: what a meta.json written after it names is on
// disk. `atomic_write` writes a temporary ".tmpXXXXXX" file beside the
// target, syncs it and renames it over the target. Every descriptor is
// close-on-exec.
//
// A folder made by `create_temp_mmap_directory` never outlives its process
// (nothing reopens it after a crash), so nothing in it is synced: `finish`,
// `atomic_write` and `sync_directory` skip the fsync there, which would cost
// a commit tens to hundreds of milliseconds on a busy disk for no gain.
//
// The handle is cheap: clones share one state. The folder made by
// `create_temp_mmap_directory` is removed with everything in it when the last
// handle goes, and the meta.json watcher (if started) is told to stop.

#include <chrono>
#include <memory>
#include <string_view>

#include "sorvane/directory/index_directory.h"
#include "sorvane/directory/meta_file_watcher.h"

namespace sorvane {

struct MmapCacheInfo {
  uint64_t hits = 0;
  uint64_t misses = 0;
  size_t live_maps = 0;  // cache entries whose map is still alive
};

class MmapDirectory final : public IndexDirectory {
 public:
  std::unique_ptr<IndexDirectory> clone() const override;
  std::string describe() const override;

  Result<std::shared_ptr<const ReadableFile>, OpenReadError> open_file(const Path& path) const override;
  Result<FileSlice, OpenReadError> open_read(const Path& path) const override;
  Result<void, DeleteFileError> delete_file(const Path& path) const override;
  Result<bool, OpenReadError> exists(const Path& path) const override;
  Result<IndexFileWriter, OpenWriteError> open_write(const Path& path) const override;
  Result<std::vector<uint8_t>, OpenReadError> atomic_read(const Path& path) const override;
  IoResult<void> atomic_write(const Path& path, std::span<const uint8_t> bytes) const override;
  IoResult<void> sync_directory() const override;
  Result<LockGuard, LockError> acquire_lock(const LockSpec& spec) const override;
  WatchRegistration watch(WatchCallback callback) const override;
  // Regular files of the folder named as atomic_write names its temporaries.
  IoResult<size_t> remove_write_leftovers() const override;

  const Path& root() const;
  MmapCacheInfo cache_info() const;

 private:
  struct State;
  friend Result<MmapDirectory, OpenDirectoryError> create_temp_mmap_directory(const Path&, std::chrono::milliseconds);
  friend Result<MmapDirectory, OpenDirectoryError> open_mmap_directory(const Path&, std::chrono::milliseconds);
  explicit MmapDirectory(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Whether `name` is that of an atomic write's temporary: ".tmp" and 6
// characters of A-Z, a-z, 0-9.
bool is_atomic_write_temporary(std::string_view name);

// A new folder ".tmp" + 6 characters of A-Z, a-z, 0-9 (mode 0700) in
// `parent`, which must exist. Only FailedToCreateTempDir can arise. The
// watcher's poll interval is a parameter so tests can shrink it.
//
// The folder goes when the last handle does; a process that is killed leaves
// it behind, so a program that makes indexes at every start gives them a
// parent of its own and clears what its dead runs left there.
Result<MmapDirectory, OpenDirectoryError> create_temp_mmap_directory(
    const Path& parent, std::chrono::milliseconds watch_poll_interval = MetaFileWatcher::kDefaultPollInterval);

// The same in $TMPDIR, or /tmp when TMPDIR is unset.
Result<MmapDirectory, OpenDirectoryError> create_temp_mmap_directory(
    std::chrono::milliseconds watch_poll_interval = MetaFileWatcher::kDefaultPollInterval);

// An existing folder, kept when the last copy drops (a program reopening
// the index it wrote before, a crash test reading what a killed writer
// left): DoesNotExist when nothing is at `root`, NotADirectory when it is
// not a folder, IoErrorVariant when its state cannot be read.
Result<MmapDirectory, OpenDirectoryError> open_mmap_directory(
    const Path& root, std::chrono::milliseconds watch_poll_interval = MetaFileWatcher::kDefaultPollInterval);

}  // namespace sorvane

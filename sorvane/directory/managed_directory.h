#pragma once
// ManagedDirectory: the index folder as the engine uses it.
//
// It wraps the file-system directory and adds three things:
//  - every file the engine creates is recorded in .managed.json, a compact
//    JSON array of the relative paths followed by "\n" (order arbitrary),
//    rewritten whole through the wrapped directory's atomic write after every
//    change. Names beginning with "." (lock files, .managed.json itself,
//    temporary files) are never recorded;
//  - every new file gets the footer (footer.h) and every file opened for
//    reading has it checked and cut off, so format readers see bodies only;
//  - `garbage_collect` deletes the recorded files that no living segment
//    refers to.
// Only plain file names are accepted from .managed.json, and a path is
// checked again before it is deleted: the list can never make the engine
// delete outside the folder.
//
// Copies (clone) share the recorded set. Locks: the set sits behind a
// reader-writer lock; a collection takes it for reading, then the meta lock
// file, releases both before deleting, and takes it for writing on its own
// afterwards.

#include <functional>
#include <span>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "sorvane/core/engine_error.h"
#include "sorvane/directory/index_directory.h"

namespace sorvane {

inline constexpr const char* kManagedFileName = ".managed.json";

struct GcOutcome {
  std::vector<Path> deleted;  // removed, or already missing
  std::vector<Path> failed;   // still recorded; tried again next time
};

// The relative paths of every file a living segment needs, plus "meta.json".
using LivingFilesProvider = std::function<std::unordered_set<std::string>()>;

class ManagedDirectory final : public IndexDirectory {
 public:
  // Loads .managed.json of the wrapped directory (absent: nothing recorded).
  // Content that is not a JSON array of plain file names is a DataCorruption
  // error for ".managed.json"; other read errors come back as
  // OpenReadError or IncompatibleIndex.
  static EngineResult<ManagedDirectory> wrap(std::unique_ptr<IndexDirectory> directory);

  ManagedDirectory(const ManagedDirectory& other);
  ManagedDirectory& operator=(const ManagedDirectory& other);
  ManagedDirectory(ManagedDirectory&&) noexcept = default;
  ManagedDirectory& operator=(ManagedDirectory&&) noexcept = default;

  std::unique_ptr<IndexDirectory> clone() const override;
  std::string describe() const override { return directory_->describe(); }

  // The body of a managed file: footer checked (IoError naming the relative
  // path) and its format version too (IncompatibleIndex).
  Result<std::shared_ptr<const ReadableFile>, OpenReadError> open_file(const Path& path) const override;
  Result<FileSlice, OpenReadError> open_read(const Path& path) const override;
  // Forwarded; the path stays recorded until a collection removes it.
  Result<void, DeleteFileError> delete_file(const Path& path) const override { return directory_->delete_file(path); }
  Result<bool, OpenReadError> exists(const Path& path) const override { return directory_->exists(path); }
  // Records the path, then creates the file; the writer adds the footer.
  Result<IndexFileWriter, OpenWriteError> open_write(const Path& path) const override;
  Result<std::vector<uint8_t>, OpenReadError> atomic_read(const Path& path) const override {
    return directory_->atomic_read(path);
  }
  // Records the path, then replaces the file whole (no footer).
  IoResult<void> atomic_write(const Path& path, std::span<const uint8_t> bytes) const override;
  IoResult<void> sync_directory() const override { return directory_->sync_directory(); }
  Result<LockGuard, LockError> acquire_lock(const LockSpec& spec) const override {
    return directory_->acquire_lock(spec);
  }
  WatchRegistration watch(WatchCallback callback) const override { return directory_->watch(std::move(callback)); }
  IoResult<size_t> remove_write_leftovers() const override { return directory_->remove_write_leftovers(); }

  // Records a path; the first recorded path also syncs the folder.
  IoResult<void> register_file_as_managed(const Path& path) const;
  // Records several paths with one write of the list: a writer about to
  // create a segment's files records them all at once rather than saving
  // (and syncing) the list once per file.
  IoResult<void> register_files_as_managed(std::span<const Path> paths) const;
  EngineResult<GcOutcome> garbage_collect(const LivingFilesProvider& living_files) const;

  // The recorded paths, sorted.
  std::vector<std::string> managed_paths() const;

 private:
  struct MetaInformation {
    mutable std::shared_mutex mutex;
    std::unordered_set<std::string> managed_paths;
  };
  ManagedDirectory(std::unique_ptr<IndexDirectory> directory, std::shared_ptr<MetaInformation> meta)
      : directory_(std::move(directory)), meta_(std::move(meta)) {}
  // Writes the set to .managed.json; the caller holds the write lock.
  IoResult<void> save_managed_paths() const;

  std::unique_ptr<IndexDirectory> directory_;
  std::shared_ptr<MetaInformation> meta_;
};

// A name the managed list may hold: not empty, not "." or "..", no "/" and
// no NUL.
bool is_plain_file_name(std::string_view name);

}  // namespace sorvane

#pragma once
// IndexDirectory: what the engine asks of the folder an index lives in.
//
// Implemented by the file-system directory (MmapDirectory) and by the
// managed directory that wraps it. Paths are relative to the folder (plain
// file names such as "meta.json"). Any thread may call any operation.
//
//   open_file / open_read   the whole file, shared and read-only
//   delete_file, exists
//   open_write              a new file (exclusive create), buffered writer
//   atomic_read             a small file whole, as bytes
//   atomic_write            replace a small file in one step
//   sync_directory          force the data of every file finished before
//                           the call, then the folder's entries, to stable
//                           storage
//   acquire_lock            an advisory lock file (lock.h)
//   watch                   run a callback whenever meta.json changes
//   remove_write_leftovers  remove the temporaries of atomic writes that a
//                           killed process left

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sorvane-common/file_slice.h"
#include "sorvane-common/result.h"
#include "sorvane/directory/directory_error.h"
#include "sorvane/directory/index_file_writer.h"
#include "sorvane/directory/lock.h"
#include "sorvane/directory/watch.h"

namespace sorvane {

class IndexDirectory {
 public:
  virtual ~IndexDirectory() = default;

  // A copy sharing all state with this directory.
  virtual std::unique_ptr<IndexDirectory> clone() const = 0;
  virtual std::string describe() const = 0;

  virtual Result<std::shared_ptr<const ReadableFile>, OpenReadError> open_file(const Path& path) const = 0;
  virtual Result<FileSlice, OpenReadError> open_read(const Path& path) const = 0;
  virtual Result<void, DeleteFileError> delete_file(const Path& path) const = 0;
  virtual Result<bool, OpenReadError> exists(const Path& path) const = 0;
  virtual Result<IndexFileWriter, OpenWriteError> open_write(const Path& path) const = 0;
  virtual Result<std::vector<uint8_t>, OpenReadError> atomic_read(const Path& path) const = 0;
  virtual IoResult<void> atomic_write(const Path& path, std::span<const uint8_t> bytes) const = 0;
  virtual IoResult<void> sync_directory() const = 0;
  virtual Result<LockGuard, LockError> acquire_lock(const LockSpec& spec) const = 0;
  virtual WatchRegistration watch(WatchCallback callback) const = 0;
  // Removes the temporaries that atomic writes of a process killed mid-write
  // left in the folder, and only those; returns how many. Called by a
  // writer once it holds the writer lock, when no atomic write can be under
  // way. A folder kept in memory has none.
  virtual IoResult<size_t> remove_write_leftovers() const { return size_t{0}; }
};

}  // namespace sorvane

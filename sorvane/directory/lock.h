#pragma once
// Advisory lock files of an index folder.
//
// A LockSpec names a lock file (relative to the folder) and whether a taker
// waits for it. The engine has two: the writer lock ".sorvane-writer.lock"
// (never waited for: a second index writer fails at once with LockBusy) and
// the meta lock ".sorvane-meta.lock" (waited for: garbage collection and
// meta.json readers take turns).
//
// A LockGuard keeps the lock file's descriptor open; destroying it closes
// the descriptor, which releases the lock. Locks are whole-file flock(2)
// locks, which belong to an open file description, so two takers in one
// process exclude each other just like two processes do. Lock files are
// never deleted; their names begin with "." so the managed directory never
// records or collects them.

#include <string>
#include <utility>

#include "sorvane/directory/directory_error.h"

namespace sorvane {

struct LockSpec {
  Path filepath;
  bool is_blocking = false;
};

const LockSpec& writer_lock_definition();
const LockSpec& meta_lock_definition();

class LockGuard {
 public:
  LockGuard(int fd, Path path) : fd_(fd), path_(std::move(path)) {}
  LockGuard(LockGuard&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
  LockGuard& operator=(LockGuard&& other) noexcept;
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  ~LockGuard() { release(); }

  const Path& path() const { return path_; }

 private:
  void release();
  int fd_;
  Path path_;
};

}  // namespace sorvane

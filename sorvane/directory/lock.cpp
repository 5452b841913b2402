#include "sorvane/directory/lock.h"

#include <unistd.h>

namespace sorvane {

// Both are never destroyed: the meta.json watcher's detached threads may
// still reload a reader, and so take the meta lock, while the process exits.
const LockSpec& writer_lock_definition() {
  static const LockSpec& spec = *new LockSpec{".sorvane-writer.lock", false};
  return spec;
}

const LockSpec& meta_lock_definition() {
  static const LockSpec& spec = *new LockSpec{".sorvane-meta.lock", true};
  return spec;
}

LockGuard& LockGuard::operator=(LockGuard&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

void LockGuard::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace sorvane

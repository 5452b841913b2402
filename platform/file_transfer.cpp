/*
 * Moves, copies, deletes and trashes single files through Linux system calls, with GIO used for
 * the Trash. Each operation hands back an empty success or an error text, built from errno by
 * os_failure or taken from GIO's error. Copying is the one with several steps: it opens the
 * source, checks its type, creates the target, then sets mode and times once the contents are
 * across.
 */
#include "platform/file_transfer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <gio/gio.h>

#include "platform/gerror_text.h"
#include "platform/os_error.h"

namespace platform {
namespace {

sorvane::Result<void> os_failure(int error_number) { return sorvane::err(os_error_text(error_number)); }

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

sorvane::Result<void> copy_contents(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (got == 0) return sorvane::ok();
    // A write may take fewer bytes than asked: with 65536 read and 40000 accepted, the next round
    // sends the remaining 25536 from offset 40000.
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(to, buffer + written, static_cast<std::size_t>(got - written));
      if (put < 0) {
        if (errno == EINTR) continue;
        return os_failure(errno);
      }
      written += put;
    }
  }
}

}  // namespace

sorvane::Result<void> move_without_replacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return os_failure(errno);
  return sorvane::ok();
}

sorvane::Result<void> copy_file_without_replacing(const std::string& from, const std::string& to) {
  Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return os_failure(errno);
  struct stat info {};
  if (::fstat(source.get(), &info) != 0) return os_failure(errno);
  // Opening a folder read-only succeeds, so its refusal has to be made here.
  if (S_ISDIR(info.st_mode)) return os_failure(EISDIR);
  if (!S_ISREG(info.st_mode)) return os_failure(EINVAL);
  Descriptor target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777));
  if (target.get() < 0) return os_failure(errno);
  auto copied = copy_contents(source.get(), target.get());
  // The umask may have cleared bits when the file was created (0666 under 022 becomes 0644), so
  // the mode is set again.
  if (copied && ::fchmod(target.get(), info.st_mode & 07777) != 0) copied = os_failure(errno);
  // Set last, because writing the contents moves the modification time.
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  if (copied && ::futimens(target.get(), times) != 0) copied = os_failure(errno);
  // The destination is ours (made exclusively above): a partial copy goes.
  if (!copied) ::unlink(to.c_str());
  return copied;
}

sorvane::Result<void> delete_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return os_failure(errno);
  return sorvane::ok();
}

sorvane::Result<void> move_to_trash(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const bool trashed = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (!trashed) return sorvane::err(take_gerror_message(error, "could not move to the Trash"));
  return sorvane::ok();
}

}  // namespace platform

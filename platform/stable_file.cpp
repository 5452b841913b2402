/*
 * Takes a file's stamp, and reads a whole file while checking that it held still. The reader
 * stamps the open descriptor, reads to the end into a buffer sized from that first stamp, then
 * stamps the descriptor again; bytes are handed out only if both stamps and the byte count agree.
 */
#include "platform/stable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

FileStamp stamp_of(const struct stat& info) {
  return FileStamp{static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                   static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

sorvane::Result<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return sorvane::err(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return sorvane::err("not a regular file");
  return stamp_of(info);
}

sorvane::Result<FileSnapshot> read_stable_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK lets the open of a FIFO return without a writer, so the type check below can refuse
  // it. O_NOCTTY keeps a terminal from becoming the controlling one.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return sorvane::err(os_error_text(errno));
  struct stat before {};
  if (::fstat(fd.get(), &before) != 0) return sorvane::err(os_error_text(errno));
  if (!S_ISREG(before.st_mode)) return sorvane::err("not a regular file");
  // Checked before allocating, so the cap also bounds the buffer; a file of exactly max_bytes
  // passes.
  if (static_cast<std::uint64_t>(before.st_size) > max_bytes) {
    return sorvane::err("larger than " + std::to_string(max_bytes) + " bytes");
  }
  // Room for one byte more than the file said it held: a file that grew
  // fills it, and is refused without reading on.
  const std::size_t expected = static_cast<std::size_t>(before.st_size);
  SORVANE_ASSIGN_OR_RETURN(auto buffer, LargeBuffer::allocate(expected + 1));
  FileSnapshot snapshot{std::move(buffer), {}};
  std::size_t filled = 0;
  for (;;) {
    // A file stamped at 10 bytes gets 11: after 10 the next read returns 0 and ends the loop,
    // while an 11th byte fills the buffer and is refused here. Reading on with no room left would
    // return 0 and pass for the end of the file.
    if (filled == snapshot.bytes.size()) return sorvane::err("changed while read");
    const ssize_t n = ::read(fd.get(), snapshot.bytes.data() + filled, snapshot.bytes.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return sorvane::err(os_error_text(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  snapshot.bytes.shrink(filled);
  struct stat after {};
  if (::fstat(fd.get(), &after) != 0) return sorvane::err(os_error_text(errno));
  snapshot.stamp = stamp_of(after);
  if (!(stamp_of(before) == snapshot.stamp) || filled != static_cast<std::size_t>(after.st_size)) {
    return sorvane::err("changed while read");
  }
  return snapshot;
}

}  // namespace platform

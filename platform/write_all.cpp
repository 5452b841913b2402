/*
 * Calls write until the buffer is used up, dropping the bytes taken each time; an empty buffer
 * succeeds without touching the descriptor.
 */
#include "platform/write_all.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace platform {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace platform

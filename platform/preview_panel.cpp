#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/preview_panel.h"

namespace platform {
namespace {

// The last component; a trailing slash is not one.
std::string base_name(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

// The length of the longest start of `bytes` that is whole UTF-8 characters,
// or npos when an invalid sequence comes before the last, cut character.
std::size_t utf8_prefix(const std::string& bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (length == 0) return std::string::npos;
    if (i + length > bytes.size()) return i;  // cut by the read limit
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xc0) != 0x80) return std::string::npos;
    }
    i += length;
  }
  return i;
}

}  // namespace

PreviewContent preview_text_or_summary(const std::string& path) {
  PreviewContent content;
  content.title = base_name(path);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    content.text = std::string("Cannot read: ") + std::strerror(errno);
    return content;
  }
  if (S_ISDIR(info.st_mode)) {
    content.text = "Folder";
    return content;
  }
  content.text = std::to_string(static_cast<long long>(info.st_size)) + " bytes";
  // Only a regular file is opened: a pipe or a device could block or change.
  if (!S_ISREG(info.st_mode)) return content;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return content;
  std::string bytes(kPreviewTextBytes, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(filled);
  if (bytes.find('\0') != std::string::npos) return content;
  const auto whole = utf8_prefix(bytes);
  // A character cut short is the read limit's doing only when it was hit.
  if (whole == std::string::npos || (whole < filled && filled < kPreviewTextBytes)) return content;
  content.kind = PreviewContent::Kind::Text;
  content.text = bytes.substr(0, whole);
  return content;
}

}  // namespace platform

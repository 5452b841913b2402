/*
 * Builds an id text from three sources: eight bytes read from a device, the time in nanoseconds
 * and the process id. new_unique_id gathers them, and format_unique_id mixes and prints them, so
 * equal inputs give equal text.
 */
#include "custom_commands/unique_id.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>

namespace custom_commands {
namespace {

// The little-endian number of the first 8 bytes of `device`; the bytes that
// cannot be read stay 0.
std::uint64_t read_random(const std::string& device) {
  std::array<unsigned char, 8> bytes{};
  const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    std::size_t got = 0;
    while (got < bytes.size()) {
      // A read may return fewer than eight bytes, so it is repeated from where it stopped; an
      // interrupted call is retried, and end of file or another error ends the loop.
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  std::uint64_t r = 0;
  // Starts at the last byte, so the first ends up lowest: 01 02 followed by zeros gives 0x0201.
  for (std::size_t i = bytes.size(); i-- > 0;) r = (r << 8) | bytes[i];
  return r;
}

std::uint64_t clock_nanoseconds(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto since = now.time_since_epoch();
  if (since.count() < 0) return 0;
  const auto secs = duration_cast<seconds>(since);
  const auto nanos = duration_cast<nanoseconds>(since - secs);
  return static_cast<std::uint64_t>(secs.count()) * 1'000'000'000u + static_cast<std::uint64_t>(nanos.count());
}

}  // namespace

std::string format_unique_id(std::uint64_t r, std::uint64_t t, std::uint32_t p) {
  const std::uint64_t v = r ^ t;
  char text[40];
  // With r 0x1122334455667788, t 0 and p 0x00012345 the text is
  // "11223344-5566-7788-0001-234511223344", 36 characters plus the terminator.
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%04x%08x", static_cast<unsigned>(v >> 32),
                static_cast<unsigned>((v >> 16) & 0xffff), static_cast<unsigned>(v & 0xffff),
                static_cast<unsigned>(p >> 16), static_cast<unsigned>(p & 0xffff), static_cast<unsigned>(r >> 32));
  return text;
}

std::string new_unique_id(const IdSources& sources) {
  const std::uint64_t t = clock_nanoseconds(sources.now());
  const std::uint32_t p = sources.pid ? sources.pid() : static_cast<std::uint32_t>(::getpid());
  return format_unique_id(read_random(sources.random_device), t, p);
}

std::string new_unique_id() { return new_unique_id(IdSources{}); }

}  // namespace custom_commands

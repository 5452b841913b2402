#include "mdb/db_key.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/os_error.h"
#include "platform/program_stop.h"

namespace mdb {

std::string generate_db_key(std::size_t length) {
  // Rejection sampling: bytes from 248 (= 4 * 62) up are drawn again, so every
  // accepted byte maps onto the alphabet with equal weight (no modulo bias).
  constexpr unsigned kLimit = 256 - 256 % kKeyAlphabet.size();
  std::string key;
  key.reserve(length);
  std::array<std::uint8_t, 128> bytes;
  while (key.size() < length) {
    const ssize_t n = getrandom(bytes.data(), bytes.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      platform::stop_program("cannot read the system's random source: " + platform::os_error_text(errno));
    }
    for (ssize_t i = 0; i < n && key.size() < length; ++i) {
      if (bytes[i] < kLimit) key.push_back(kKeyAlphabet[bytes[i] % kKeyAlphabet.size()]);
    }
  }
  return key;
}

}  // namespace mdb

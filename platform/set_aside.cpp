/*
 * Builds the name a set-aside file gets from its path, a UTC stamp and an attempt number; neither
 * function looks at the disk, so trying the next number is the caller's part.
 */
#include "platform/set_aside.h"

#include <chrono>
#include <ctime>

namespace platform {

std::string set_aside_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc));
}

std::filesystem::path set_aside_name(const std::filesystem::path& path, std::string_view stamp, int n) {
  std::string name = path.string() + std::string(kSetAsideSuffix) + std::string(stamp);
  if (n > 1) name += "-" + std::to_string(n);
  return name;
}

}  // namespace platform

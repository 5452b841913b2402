#include "platform/thread_name.h"

#include <errno.h>
#include <pthread.h>

namespace platform {
namespace {

thread_local std::optional<std::string> full_name;

bool is_utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string os_thread_name_for(std::string_view name) {
  if (name.size() <= kOsThreadNameMax) return std::string(name);
  std::size_t end = kOsThreadNameMax;
  // Back off to the first byte of the character that would be cut.
  while (end > 0 && is_utf8_continuation(static_cast<unsigned char>(name[end]))) --end;
  return std::string(name.substr(0, end));
}

void set_thread_name(std::string_view name) {
  full_name = std::string(name);
  // A name with an embedded NUL ends there for the OS; nothing else can fail
  // once the length is within the limit.
  pthread_setname_np(pthread_self(), os_thread_name_for(name).c_str());
}

std::optional<std::string> thread_name() { return full_name; }

std::string os_thread_name() {
  char buffer[kOsThreadNameMax + 1] = {};
  if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) return {};
  return buffer;
}

std::string reported_thread_name() {
  if (full_name) return *full_name;
  std::string os_name = os_thread_name();
  // Linux cuts the program's name to 15 bytes without regard to characters.
  const std::string program = std::string(program_invocation_short_name).substr(0, kOsThreadNameMax);
  if (os_name.empty() || os_name == program) return "unnamed";
  return os_name;
}

}  // namespace platform

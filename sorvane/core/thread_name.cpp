/*
 * Records the calling thread's name in a thread-local string, then passes it to the program's
 * namer and the operating system.
 */
#include "sorvane/core/thread_name.h"

#include <pthread.h>

#include "sorvane-common/process_hooks.h"

namespace sorvane {

namespace {
thread_local std::string t_name;
}

std::string os_thread_name(std::string_view full_name) {
  constexpr std::string_view prefix = "thread-";
  // Names that already fit stay whole: "thread-pool-1" has 13 bytes and keeps its prefix.
  if (full_name.size() > 15 && full_name.substr(0, prefix.size()) == prefix) full_name.remove_prefix(prefix.size());
  return std::string(full_name.substr(0, 15));
}

void set_current_thread_name(std::string_view full_name) {
  t_name = std::string(full_name);
  if (ThreadNamer namer = thread_namer()) namer(full_name);
  const std::string os_name = os_thread_name(full_name);
  pthread_setname_np(pthread_self(), os_name.c_str());
}

const std::string& current_thread_name() { return t_name; }

}  // namespace sorvane

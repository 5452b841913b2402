/*
 * Opens shared libraries on demand and remembers each outcome, good or bad, by file name.
 * loadable_table goes one step past system_library: through open_library it also looks up the
 * entry function and calls it for the table. The two keep separate mutexes and maps, so neither
 * sees what the other opened. Nothing here calls dlclose, which keeps the returned pointers valid.
 */
#include "platform/loadable_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

namespace platform {
namespace {

struct Opened {
  const void* table = nullptr;
  std::string error;  // why there is none
};

Opened open_library(const char* file, const char* entry) {
  Opened opened;
  // RTLD_NOW makes an unresolved function fail here, with a reason, and not at some later call.
  void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    opened.error = why ? why : std::string(file) + " could not be opened";
    return opened;
  }
  using Entry = const void* (*)();
  auto function = reinterpret_cast<Entry>(::dlsym(library, entry));
  if (function == nullptr) {
    opened.error = std::string(file) + " has no " + entry;
    return opened;
  }
  opened.table = function();
  if (opened.table == nullptr) opened.error = std::string(file) + " gave no table";
  return opened;
}

}  // namespace

sorvane::Result<const void*> loadable_table(const char* file, const char* entry) {
  // Opened once per library and kept, as is a failure: a library that is
  // missing stays missing for this process.
  static std::mutex mutex;
  static auto* opened = new std::map<std::string, Opened>();
  std::lock_guard lock(mutex);
  auto found = opened->find(file);
  // The file alone is the key, so `entry` matters only on the call that opens it. The lock is held
  // while the entry function runs; that function must not call loadable_table itself.
  if (found == opened->end()) found = opened->emplace(file, open_library(file, entry)).first;
  if (found->second.table == nullptr) return sorvane::err(found->second.error);
  return found->second.table;
}

sorvane::Result<void*> system_library(const char* file) {
  static std::mutex mutex;
  static auto* opened = new std::map<std::string, std::pair<void*, std::string>>();
  std::lock_guard lock(mutex);
  auto found = opened->find(file);
  if (found == opened->end()) {
    void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    const char* why = library ? nullptr : ::dlerror();
    found =
        opened->emplace(file, std::pair{library, why ? std::string(why) : std::string(file) + " could not be opened"})
            .first;
  }
  if (found->second.first == nullptr) return sorvane::err(found->second.second);
  return found->second.first;
}

}  // namespace platform

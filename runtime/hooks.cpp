#include "runtime/hooks.h"

#include <algorithm>
#include <iterator>

#include "sorvane-common/thread_safety.h"

namespace runtime {
namespace {

// The hooks alive, in the order they were made. Kept for the whole process:
// hooks held by function-local statics leave it at the process's end.
struct Registry {
  sorvane::Mutex mutex;
  std::vector<const RegisteredHook*> hooks GUARDED_BY(mutex);
};

Registry& registry() {
  static auto* registry = new Registry();
  return *registry;
}

}  // namespace

RegisteredHook::RegisteredHook(std::string name) : name_(std::move(name)) {
  auto& r = registry();
  sorvane::MutexLock lock(r.mutex);
  r.hooks.push_back(this);
}

RegisteredHook::~RegisteredHook() {
  auto& r = registry();
  sorvane::MutexLock lock(r.mutex);
  // Hooks mostly go in the reverse order they came: search from the end.
  const auto found = std::find(r.hooks.rbegin(), r.hooks.rend(), this);
  if (found != r.hooks.rend()) r.hooks.erase(std::next(found).base());
}

std::vector<std::string> unbound_hook_names() {
  auto& r = registry();
  sorvane::MutexLock lock(r.mutex);
  std::vector<std::string> names;
  for (const auto* hook : r.hooks) {
    if (!hook->bound()) names.push_back(hook->name());
  }
  return names;
}

std::size_t required_hook_count() {
  auto& r = registry();
  sorvane::MutexLock lock(r.mutex);
  return r.hooks.size();
}

}  // namespace runtime

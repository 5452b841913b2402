/*
 * Keeps parsed shortcut bindings in a map keyed by name and clears the recognisers' pending
 * presses. Changes to the registry take its lock exclusively and lookups share it. Lookups return
 * copies, so a result stays valid after the lock is released; read lends out the map itself for
 * the length of a callback.
 */
#include "shortcut_handler/shortcut_state.h"

#include "shortcut_handler/handler_state.h"

namespace shortcut_handler {

std::optional<ShortcutBinding> ShortcutRegistry::store(ShortcutBinding binding) {
  std::unique_lock lock(mutex_);
  std::optional<ShortcutBinding> replaced;
  auto it = bindings_.find(binding.name);
  if (it != bindings_.end()) {
    replaced = std::move(it->second);
    it->second = std::move(binding);
  } else {
    // The key needs a string of its own, because the binding moved into the map keeps its name as
    // well.
    std::string name = binding.name;
    bindings_.emplace(std::move(name), std::move(binding));
  }
  return replaced;
}

void ShortcutRegistry::remove(const std::string& name) {
  std::unique_lock lock(mutex_);
  bindings_.erase(name);
}

bool ShortcutRegistry::set_ambi(const std::string& name, bool ambi) {
  std::unique_lock lock(mutex_);
  auto it = bindings_.find(name);
  if (it == bindings_.end()) return false;
  it->second.ambi = ambi;
  return true;
}

void ShortcutRegistry::clear() {
  std::unique_lock lock(mutex_);
  bindings_.clear();
}

std::optional<ShortcutBinding> ShortcutRegistry::find(const std::string& name) const {
  std::shared_lock lock(mutex_);
  auto it = bindings_.find(name);
  if (it == bindings_.end()) return std::nullopt;
  return it->second;
}

std::vector<ShortcutBinding> ShortcutRegistry::all() const {
  std::shared_lock lock(mutex_);
  std::vector<ShortcutBinding> out;
  out.reserve(bindings_.size());
  for (const auto& [name, binding] : bindings_) out.push_back(binding);
  return out;
}

void ShortcutRegistry::read(
    const std::function<void(const std::unordered_map<std::string, ShortcutBinding>&)>& read) const {
  std::shared_lock lock(mutex_);
  // The callback runs with the shared lock held, so it must not call store, remove, set_ambi or
  // clear on this registry, nor keep references into the map.
  read(bindings_);
}

// No lock is held here across the three clears, so they are not one atomic step.
void reset_recognition_state(ShortcutHandlerState& state) {
  state.chord.clear();
  state.double_tap.clear();
  state.akimbo.clear();
}

}  // namespace shortcut_handler

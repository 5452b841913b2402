#pragma once
// The running shortcut state: the registry of parsed bindings by name and
// the recognisers' pending presses. Each sits behind its own read-write
// lock; no code holds two of these locks at once.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "shortcut_handler/accelerator.h"

namespace shortcut_handler {

// Binding name -> parsed binding. Matching code iterates over all bindings;
// the order carries no meaning.
class ShortcutRegistry {
 public:
  // Stores `binding` under its name; gives the binding it replaced, if any.
  std::optional<ShortcutBinding> store(ShortcutBinding binding);
  // Removes the binding of `name`; an absent name changes nothing.
  void remove(const std::string& name);
  // Sets the ambi flag of the binding of `name`; false when there is none.
  bool set_ambi(const std::string& name, bool ambi);
  void clear();

  std::optional<ShortcutBinding> find(const std::string& name) const;
  std::vector<ShortcutBinding> all() const;
  // Runs `read` under the read lock.
  void read(const std::function<void(const std::unordered_map<std::string, ShortcutBinding>&)>& read) const;

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, ShortcutBinding> bindings_;
};

// An optional value behind a read-write lock.
template <class T>
class PendingCell {
 public:
  void set(T value) {
    std::unique_lock lock(mutex_);
    value_.emplace(std::move(value));
  }
  void clear() {
    std::unique_lock lock(mutex_);
    value_.reset();
  }
  std::optional<T> get() const {
    std::shared_lock lock(mutex_);
    return value_;
  }

 private:
  mutable std::shared_mutex mutex_;
  std::optional<T> value_;
};

// Which key of a modifier is held: left 0, right 1, not held 2.
enum class HeldSide : std::uint8_t { Left = 0, Right = 1, NotHeld = 2 };

// A chord whose first step was pressed.
struct PendingChord {
  std::chrono::steady_clock::time_point start;
  std::uint64_t mask = 0;
  std::array<HeldSide, 4> sides{HeldSide::NotHeld, HeldSide::NotHeld, HeldSide::NotHeld, HeldSide::NotHeld};
  std::uint16_t key = 0;
};

// The first tap of a double tap.
struct PendingDoubleTap {
  std::string name;
  std::chrono::steady_clock::time_point start;
  ModifierSide first_side = ModifierSide::Either;
  bool side_specific = false;  // the binding is not ambi
  bool down = false;           // the first tap is still held
  Modifier modifier = Modifier::None;
};

// The keys of an akimbo press seen so far.
struct PendingAkimbo {
  bool left_seen = false;
  bool right_seen = false;
  Modifier modifier = Modifier::None;
};

}  // namespace shortcut_handler

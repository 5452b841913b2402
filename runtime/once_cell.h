#pragma once
// A process-wide value that is set once during start-up and read without
// waiting from any thread. A second set keeps the first value; a reader that
// finds the cell empty gets nullptr and reports that in its own words.
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace runtime {

template <class T>
class OnceCell {
 public:
  // Stores `value` when the cell is empty; returns whether this call stored it.
  bool set(T value) {
    std::lock_guard lock(set_mutex_);
    if (ready_.load(std::memory_order_relaxed)) return false;
    value_.emplace(std::move(value));
    ready_.store(true, std::memory_order_release);
    return true;
  }

  // The value, or nullptr while the cell is empty.
  const T* get() const { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }
  bool is_set() const { return ready_.load(std::memory_order_acquire); }

 private:
  std::mutex set_mutex_;  // serialises setters only; readers never take it
  std::atomic<bool> ready_{false};
  std::optional<T> value_;
};

}  // namespace runtime

#pragma once
// A process-wide value that start-up initialises once and that changes later
// under its own mutex. Before the initialisation it is unset and readers get
// none; a second initialisation keeps the first value.
#include <mutex>
#include <optional>
#include <utility>

namespace runtime {

template <class T>
class LockedCell {
 public:
  // Stores `value` when the cell is unset; returns whether this call did.
  bool init(T value) {
    std::lock_guard lock(mutex_);
    if (value_) return false;
    value_.emplace(std::move(value));
    return true;
  }

  // A copy of the value, or none before init.
  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  // Replaces the value of an initialised cell; false (and nothing stored)
  // before init.
  bool replace(T value) {
    std::lock_guard lock(mutex_);
    if (!value_) return false;
    *value_ = std::move(value);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

}  // namespace runtime

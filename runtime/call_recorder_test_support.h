#pragma once
// Test support: the calls a fake saw, one line each, in the order they came.
// Any thread may record; readers get a copy.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace runtime::testing {

class CallRecorder {
 public:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace runtime::testing

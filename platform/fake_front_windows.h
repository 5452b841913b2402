#pragma once
// Front windows for tests: the front application is whatever the test sets;
// activations are recorded (and make the activated application the front).
#include <mutex>
#include <optional>
#include <vector>

#include "platform/front_window.h"

namespace platform {

class FakeFrontWindows : public FrontWindows {
 public:
  void set_front(std::optional<FrontApp> app) {
    std::lock_guard lock(mutex_);
    front_ = std::move(app);
  }
  std::vector<FrontApp> activated() const {
    std::lock_guard lock(mutex_);
    return activated_;
  }

  std::optional<FrontApp> front() override {
    std::lock_guard lock(mutex_);
    return front_;
  }
  void activate(const FrontApp& app) override {
    std::lock_guard lock(mutex_);
    activated_.push_back(app);
    front_ = app;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<FrontApp> front_;
  std::vector<FrontApp> activated_;
};

}  // namespace platform

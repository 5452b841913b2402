#pragma once
// Front windows for tests: the front application is whatever the test sets;
// activations and hides are recorded (an activated application comes to
// the front); the running applications are whatever the test sets.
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
  void set_running(std::vector<FrontApp> apps) {
    std::lock_guard lock(mutex_);
    running_ = std::move(apps);
  }
  std::vector<FrontApp> hidden() const {
    std::lock_guard lock(mutex_);
    return hidden_;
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
  std::vector<FrontApp> running() override {
    std::lock_guard lock(mutex_);
    return running_;
  }
  // Hiding the front application leaves nothing in front.
  void hide(const FrontApp& app) override {
    std::lock_guard lock(mutex_);
    hidden_.push_back(app);
    if (front_ && front_->app_class == app.app_class) front_.reset();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<FrontApp> front_;
  std::vector<FrontApp> activated_;
  std::vector<FrontApp> running_;
  std::vector<FrontApp> hidden_;
};

}  // namespace platform

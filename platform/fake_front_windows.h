#pragma once
// Front windows for tests: the front application is whatever the test sets;
// activations, hides and closes are recorded (an activated application comes
// to the front); the running applications are whatever the test sets. The
// bulk actions answer with the failure the test sets, else with the number
// of running applications they would reach.
#include <algorithm>
#include <mutex>
#include <string>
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
  // "close <key>", "close all", "hide others", in order.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  void set_failure(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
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
    if (front_ && application_key(*front_) == application_key(app)) front_.reset();
  }
  sorvane::Result<std::size_t> close_application(const std::string& key) override {
    std::lock_guard lock(mutex_);
    requests_.push_back("close " + key);
    if (failure_) return sorvane::err(*failure_);
    return static_cast<std::size_t>(std::count_if(running_.begin(), running_.end(),
                                                  [&](const FrontApp& app) { return application_key(app) == key; }));
  }
  sorvane::Result<std::size_t> close_all_applications() override {
    std::lock_guard lock(mutex_);
    requests_.push_back("close all");
    if (failure_) return sorvane::err(*failure_);
    return running_.size();
  }
  sorvane::Result<std::size_t> hide_other_applications() override {
    std::lock_guard lock(mutex_);
    requests_.push_back("hide others");
    if (failure_) return sorvane::err(*failure_);
    return running_.empty() ? 0 : running_.size() - 1;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<FrontApp> front_;
  std::vector<FrontApp> activated_;
  std::vector<FrontApp> running_;
  std::vector<FrontApp> hidden_;
  std::vector<std::string> requests_;
  std::optional<std::string> failure_;
};

}  // namespace platform

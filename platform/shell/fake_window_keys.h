#pragma once
// Window accelerators for tests: recorded per window and accelerator text;
// press() runs the action as the key would.
#include <map>
#include <mutex>
#include <utility>

#include "platform/shell/window_keys.h"

namespace platform::shell {

class FakeWindowKeys : public WindowKeys {
 public:
  sorvane::Result<void> add_accelerator(AppHandle&, const std::string& label, std::string_view accelerator,
                                        std::function<void()> action) override {
    std::lock_guard lock(mutex_);
    actions_[{label, std::string(accelerator)}] = std::move(action);
    return sorvane::ok();
  }
  // False when window `label` has no such accelerator.
  bool press(const std::string& label, const std::string& accelerator) {
    std::function<void()> action;
    {
      std::lock_guard lock(mutex_);
      auto it = actions_.find({label, accelerator});
      if (it == actions_.end()) return false;
      action = it->second;
    }
    action();
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::function<void()>> actions_;
};

}  // namespace platform::shell

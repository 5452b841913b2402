#pragma once
// Screens for tests: the monitors and the pointer are whatever the test sets.
#include <mutex>
#include <string>
#include <utility>
#include <optional>
#include <vector>

#include "platform/screens.h"

namespace platform {

class FakeScreens : public Screens {
 public:
  // A monitor whose work area is its whole area.
  static DesktopMonitor monitor(std::string name, Rect area, double scale = 1, bool primary = false) {
    return {std::move(name), area, area, scale, primary};
  }

  void set_monitors(std::vector<DesktopMonitor> monitors) {
    std::lock_guard lock(mutex_);
    monitors_ = std::move(monitors);
  }
  void set_pointer(std::optional<Point> pointer) {
    std::lock_guard lock(mutex_);
    pointer_ = pointer;
  }

  std::vector<DesktopMonitor> monitors() override {
    std::lock_guard lock(mutex_);
    return monitors_;
  }
  std::optional<Point> pointer() override {
    std::lock_guard lock(mutex_);
    return pointer_;
  }

 private:
  std::mutex mutex_;
  std::vector<DesktopMonitor> monitors_;
  std::optional<Point> pointer_;
};

}  // namespace platform

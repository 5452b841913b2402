#pragma once
// For tests: system actions that record what they were asked and run
// nothing, or run the shell lines for real.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_actions.h"

namespace platform::testing {

class RecordingSystemActions final : public SystemActions {
 public:
  sorvane::Result<ExitStatus> run_line(std::string_view line) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
    if (start_error) return sorvane::err(*start_error);
    return status;
  }
  sorvane::Result<void> open(std::string_view target) override {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(target);
    return sorvane::ok();
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

  ExitStatus status{0, std::nullopt};        // what every line ends with
  std::optional<std::string> start_error;  // set: nothing can be started

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_, opened_;
};

}  // namespace platform::testing

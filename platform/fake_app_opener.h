#pragma once
// For tests: an AppOpener that records each call as one line and opens
// nothing: "id ID [ADDRESS...]", "named NAME [ADDRESS]", "path PATH".
#include <mutex>
#include <string>
#include <vector>

#include "platform/app_opener.h"

namespace platform {

class FakeAppOpener : public AppOpener {
 public:
  sorvane::Result<void> open_id(const std::string& id, const std::vector<std::string>& addresses) override {
    std::string line = "id " + id;
    for (const auto& a : addresses) line += " " + a;
    return record(std::move(line));
  }
  sorvane::Result<void> open_named(const std::string& name, const std::optional<std::string>& address) override {
    return record("named " + name + (address ? " " + *address : ""));
  }
  sorvane::Result<void> open_path(const std::string& path) override { return record("path " + path); }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  sorvane::Result<void> record(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
    return sorvane::ok();
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace platform

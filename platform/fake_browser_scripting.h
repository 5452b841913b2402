#pragma once
// For tests: a BrowserScripting that records every script and answers from
// what the test set: the output of each use, the front tab's address, the
// default-browser query's output; `start_error` makes every run fail to
// start.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser_scripting.h"

namespace platform {

class FakeBrowserScripting : public BrowserScripting {
 public:
  std::map<BrowserScriptUse, std::string> outputs;
  std::optional<std::string> front_tab;
  std::string default_browser_output;
  std::optional<std::string> start_error;

  sorvane::Result<Output> run(const BrowserScript& script) override {
    record(script);
    if (start_error) return sorvane::err(*start_error);
    Output output;
    output.status.code = 0;
    if (auto found = outputs.find(script.use); found != outputs.end()) output.out = found->second;
    return output;
  }
  sorvane::Result<std::optional<std::string>> read_front_tab(const BrowserScript& script) override {
    record(script);
    if (start_error) return sorvane::err(*start_error);
    return front_tab;
  }
  sorvane::Result<Output> run_default_browser_query() override {
    if (start_error) return sorvane::err(*start_error);
    Output output;
    output.status.code = 0;
    output.out = default_browser_output;
    return output;
  }

  std::vector<BrowserScript> scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
  }

 private:
  void record(const BrowserScript& script) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(script);
  }
  mutable std::mutex mutex_;
  std::vector<BrowserScript> scripts_;
};

}  // namespace platform

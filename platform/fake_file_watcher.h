#pragma once
// A file watcher for tests: it watches nothing on disk. It records the
// roots asked for, refuses the ones a test names, and hands the test its
// channel so the test sends the messages itself.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/file_watcher.h"

namespace platform {

class FakeFileWatcher : public FileWatcher {
 public:
  // What the fake watchers made by one factory share.
  struct Log {
    std::mutex mutex;
    std::vector<std::filesystem::path> watched;
    std::map<std::filesystem::path, WatchError> refusals;
    std::shared_ptr<WatchChannel> channel;  // the last watcher's
  };

  FakeFileWatcher(std::shared_ptr<WatchChannel> channel, std::shared_ptr<Log> log)
      : channel_(std::move(channel)), log_(std::move(log)) {
    std::lock_guard lock(log_->mutex);
    log_->channel = channel_;
  }

  sorvane::Result<void, WatchError> watch(const std::filesystem::path& root) override {
    std::lock_guard lock(log_->mutex);
    if (auto refusal = log_->refusals.find(root); refusal != log_->refusals.end()) {
      return sorvane::err(refusal->second);
    }
    log_->watched.push_back(root);
    return sorvane::ok();
  }
  void unwatch(const std::filesystem::path&) override {}

  // A factory of fakes that all report to `log`.
  static FileWatcherFactory factory(std::shared_ptr<Log> log) {
    return [log](std::shared_ptr<WatchChannel> channel) -> std::unique_ptr<FileWatcher> {
      return std::make_unique<FakeFileWatcher>(std::move(channel), log);
    };
  }

 private:
  std::shared_ptr<WatchChannel> channel_;
  std::shared_ptr<Log> log_;
};

}  // namespace platform

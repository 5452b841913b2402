#pragma once
// The kernel's file watcher behind FileWatcher (file_watcher.h). Only its
// own source and its tests include this header; everyone else asks
// inotify_file_watcher() for one.
//
// One inotify instance serves every root. Watch descriptors map to folder
// paths both ways; the reading thread and watch()/unwatch() share them
// under one mutex. Sending into the channel never waits, so it may happen
// under that mutex.
#include <sys/inotify.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/file_watcher.h"
#include "platform/named_thread.h"
#include "platform/unique_fd.h"

namespace platform {

class InotifyWatcher : public FileWatcher {
 public:
  explicit InotifyWatcher(std::shared_ptr<WatchChannel> channel, WatchSkip skip = {});
  ~InotifyWatcher() override;

  sorvane::Result<void, WatchError> watch(const std::filesystem::path& root) override;
  void unwatch(const std::filesystem::path& root) override;

  // One raw kernel event, as the reading thread hands it on (`name` is the
  // entry's name, empty for an event on the watched folder itself).
  void handle(int wd, std::uint32_t mask, const std::string& name);

  // The number of folders watched now.
  std::size_t watch_count() const;

 private:
  // Adds a watch for every folder below `folder` (whose own watch is in
  // place); with `report_entries`, every entry found below it is reported
  // as created. False when the system's limit of watches was reached.
  bool add_tree(const std::filesystem::path& folder, bool report_entries);
  // Drops the watches of `folder` and every folder below it.
  void drop_tree(const std::filesystem::path& folder);
  // A watch for one folder; the errno of a refusal.
  int add_one(const std::filesystem::path& folder, std::uint32_t extra_mask);
  void read_events();

  // Whether `folder` below a root gets a watch.
  bool keeps_watch(const std::filesystem::path& folder) const { return !skip_ || !skip_(folder); }

  std::shared_ptr<WatchChannel> channel_;
  WatchSkip skip_;
  UniqueFd fd_;
  UniqueFd wake_;
  std::optional<WatchError> init_error_;  // the kernel refused the watcher
  // Folder paths as plain text: a std::filesystem::path keeps a list of
  // its elements beside the text, which made the two tables of a home
  // folder's ten thousand folders weigh over 20 MB.
  //
  // The order of by_path_: bytes as usual, except that '/' comes before
  // every other byte, so a folder's subtree follows the folder directly.
  struct SubtreeOrder {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  mutable std::mutex mutex_;
  std::unordered_map<int, std::string> by_wd_;
  std::map<std::string, int, SubtreeOrder> by_path_;
  std::set<std::filesystem::path> roots_;
  Thread reader_;
};

}  // namespace platform

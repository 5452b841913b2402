#pragma once
// File-event watching: changes below a set of watched folders, delivered as
// messages into a channel that the user drains on its own thread.
//
// A watched root is watched with everything below it. Each folder has its
// own kernel watch: a folder that appears (created or moved in) gets one at
// once and its subtree is scanned, every entry found reported as created
// (so files made before the new watch took hold are not missed); a folder
// that goes away (deleted or moved out) loses its watch with its subtree.
//
// Event kinds:
//   Create  an entry was created or moved into a watched folder
//   Remove  an entry was deleted or moved out of it; also a watched root
//           that went away itself
//   Modify  an entry's content was written (also the close after a write)
//           or its attributes changed
// The event's path is the watched folder joined with the entry's name;
// `is_dir` tells whether the entry is (or was) a folder. A change to a
// folder's own attributes is reported once, by its parent (or on the root
// itself).
//
// Folders that the watcher's skip test names get no watch (nor does
// anything below them): their own creation and removal are still reported
// by their parent, nothing inside them is.
//
// Failures are messages too: a kernel queue that overflowed (events were
// lost) is a watch error without paths; a folder refused a watch because
// the system's limit is reached is a watch error with its path.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sorvane-common/result.h"

namespace platform {

enum class FileEventKind { Create, Remove, Modify };

struct FileEvent {
  FileEventKind kind;
  std::vector<std::filesystem::path> paths;
  bool is_dir = false;

  bool operator==(const FileEvent&) const = default;
};

enum class WatchErrorKind {
  PathNotFound,   // the root does not exist
  WatchLimit,     // the system's limit of watches is reached
  QueueOverflow,  // the kernel dropped events
  Io,             // any other failure; `detail` holds the system's reason
};

struct WatchError {
  WatchErrorKind kind;
  std::string detail;
  std::vector<std::filesystem::path> paths;

  bool operator==(const WatchError&) const = default;
};

// The error as a record for logs: Error { kind: PathNotFound, paths:
// ["/Applications"] }; an Io kind carries its reason, Io("Permission
// denied").
std::string debug_text(const WatchError& error);

using WatchMessage = std::variant<FileEvent, WatchError>;

// An unbounded channel of watch messages: any number of senders, one
// receiver. Once closed, the messages already sent are still received, then
// the receiver learns that it is disconnected; later sends are dropped.
class WatchChannel {
 public:
  struct Received {
    enum class Status { Message, TimedOut, Disconnected };
    Status status;
    std::optional<WatchMessage> message;
  };

  void send(WatchMessage message);
  void close();
  bool closed() const;

  // The next message, waiting until `deadline` (none: without limit).
  Received receive(std::optional<std::chrono::steady_clock::time_point> deadline);

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<WatchMessage> queue_;
  bool closed_ = false;
};

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;
  // Watches `root` and everything below it. Watching a root twice is one
  // watch.
  virtual sorvane::Result<void, WatchError> watch(const std::filesystem::path& root) = 0;
  // Stops watching `root` and its subtree; nothing when it is not watched.
  virtual void unwatch(const std::filesystem::path& root) = 0;
};

// A watcher that makes the watchers delivering into a channel: the program
// passes the kernel's, tests a fake.
using FileWatcherFactory = std::function<std::unique_ptr<FileWatcher>(std::shared_ptr<WatchChannel>)>;

// Folders the watcher leaves unwatched (empty: none), given their full path.
using WatchSkip = std::function<bool(const std::filesystem::path& folder)>;

// The kernel's file events (inotify). Delivered from a thread of its own,
// which closes the channel when the watcher is dropped or reading fails for
// good. When the kernel refuses a watcher at all, every watch() fails with
// the reason.
std::unique_ptr<FileWatcher> inotify_file_watcher(std::shared_ptr<WatchChannel> channel);
// A factory of kernel watchers that leave the folders `skip` names unwatched.
FileWatcherFactory inotify_file_watchers(WatchSkip skip);

}  // namespace platform

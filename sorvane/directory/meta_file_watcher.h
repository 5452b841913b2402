#pragma once
// The meta.json watcher of one index folder.
//
// At most one thread per folder, "thread-sorvane-meta-file-watcher", started
// by the first registration (never at folder creation, never restarted).
// Every poll interval (500 ms) it computes a checksum of meta.json: the
// CRC-32 of its lines without their line ends (a line ends at "\n"; a "\r"
// just before it is dropped too), so rewriting the same text with other line
// ends changes nothing. A missing, unreadable or non-UTF-8 file gives no
// checksum for that poll. The first checksum, and every one that differs
// from the last, runs a broadcast of the router and waits for it before the
// next poll, so callbacks of two broadcasts never overlap.
//
// State word, shared with the folder: 0 not started, 1 running, 2 stop
// requested (the folder's last handle is gone); the thread ends after its
// current poll and sleep.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "sorvane/directory/watch.h"

namespace sorvane {

class MetaFileWatcher {
 public:
  static constexpr int kNotStarted = 0;
  static constexpr int kRunning = 1;
  static constexpr int kStopRequested = 2;
  static constexpr std::chrono::milliseconds kDefaultPollInterval{500};

  MetaFileWatcher(std::filesystem::path meta_path, std::chrono::milliseconds poll_interval);
  ~MetaFileWatcher();  // requests the stop

  // Registers the callback, starting the thread on the first registration.
  WatchRegistration watch(WatchCallback callback);

 private:
  std::filesystem::path meta_path_;
  std::chrono::milliseconds poll_interval_;
  std::shared_ptr<WatchRouter> router_;
  std::shared_ptr<std::atomic<int>> state_;
};

// CRC-32 of the file's lines without line ends; nothing when the file is
// missing, unreadable or not UTF-8.
std::optional<uint32_t> meta_file_checksum(const std::filesystem::path& path);

}  // namespace sorvane

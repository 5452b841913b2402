/*
 * Polls one file on a detached thread and broadcasts through the router when the checksum of its
 * text changes. The watcher object and the thread share the router and the state word through
 * shared pointers. The destructor only stores the stop request and does not wait, so the thread
 * may outlive the object for a while.
 */
#include "sorvane/directory/meta_file_watcher.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <string>
#include <thread>

#include "sorvane-common/debug_text.h"
#include "sorvane-common/fatal.h"
#include "sorvane/core/thread_name.h"

namespace sorvane {

namespace {

// Everything is taken by value: the thread is detached, and a reference to a watcher's member
// could dangle.
void watch_loop(std::filesystem::path meta_path, std::chrono::milliseconds interval,
                std::shared_ptr<WatchRouter> router, std::shared_ptr<std::atomic<int>> state) {
  set_current_thread_name("thread-sorvane-meta-file-watcher");
  std::optional<uint32_t> last;
  while (state->load() == MetaFileWatcher::kRunning) {
    try {
      const auto crc = meta_file_checksum(meta_path);
      // A poll without a checksum leaves `last` alone, so a file that vanishes and returns with
      // the same text causes no broadcast.
      if (crc && crc != last) {
        // Whether a callback failed does not matter to the watcher.
        (void)router->broadcast().wait();
        // Set after the broadcast: if that throws, the same checksum is tried again at the next
        // poll.
        last = crc;
      }
    } catch (...) {
      // Nothing escapes the thread; the next poll tries again.
    }
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace

std::optional<uint32_t> meta_file_checksum(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[8192];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!is_valid_utf8(text)) return std::nullopt;

  uLong crc = crc32(0L, Z_NULL, 0);
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (nl != std::string_view::npos) {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      rest.remove_prefix(nl + 1);
    } else {
      rest = {};
    }
    // The CRC runs on from line to line, so "a\nb" and "ab" give the same value.
    crc = crc32(crc, reinterpret_cast<const Bytef*>(line.data()), static_cast<uInt>(line.size()));
  }
  return static_cast<uint32_t>(crc);
}

MetaFileWatcher::MetaFileWatcher(std::filesystem::path meta_path, std::chrono::milliseconds poll_interval)
    : meta_path_(std::move(meta_path)),
      poll_interval_(poll_interval),
      router_(std::make_shared<WatchRouter>()),
      state_(std::make_shared<std::atomic<int>>(kNotStarted)) {}

MetaFileWatcher::~MetaFileWatcher() { state_->store(kStopRequested); }

WatchRegistration MetaFileWatcher::watch(WatchCallback callback) {
  // Subscribed before the thread starts, so the first poll already finds this callback.
  WatchRegistration registration = router_->subscribe(std::move(callback));
  int expected = kNotStarted;
  // Only one caller can move the state from 0 to 1, so concurrent first registrations start one
  // thread.
  if (state_->compare_exchange_strong(expected, kRunning)) {
    try {
      std::thread(watch_loop, meta_path_, poll_interval_, router_, state_).detach();
    } catch (const std::system_error&) {
      fatal("Failed to spawn meta file watcher thread");
    }
  }
  return registration;
}

}  // namespace sorvane

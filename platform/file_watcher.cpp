/*
 * Carries watch messages from a watcher to their receiver through a queue guarded by one mutex and
 * a condition variable, and turns watch errors into log text. Senders append and wake a receiver;
 * closing only sets a flag, so what is queued stays receivable. The two functions at the end build
 * inotify watchers that deliver into a given channel.
 */
#include "platform/file_watcher.h"

#include "platform/inotify_watcher.h"

namespace platform {
namespace {

const char* kind_text(WatchErrorKind kind) {
  switch (kind) {
    case WatchErrorKind::PathNotFound: return "PathNotFound";
    case WatchErrorKind::WatchLimit: return "WatchLimit";
    case WatchErrorKind::QueueOverflow: return "QueueOverflow";
    case WatchErrorKind::Io: return "Io";
  }
  return "Io";
}

// A quoted text with quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out + '"';
}

}  // namespace

std::string debug_text(const WatchError& error) {
  std::string kind = kind_text(error.kind);
  // Io alone shows its detail; text set with another kind is left out.
  if (error.kind == WatchErrorKind::Io) kind += "(" + quoted(error.detail) + ")";
  std::string paths;
  for (const auto& path : error.paths) {
    if (!paths.empty()) paths += ", ";
    paths += quoted(path.native());
  }
  return "Error { kind: " + kind + ", paths: [" + paths + "] }";
}

void WatchChannel::send(WatchMessage message) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queue_.push_back(std::move(message));
  }
  ready_.notify_one();
}

void WatchChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

bool WatchChannel::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

WatchChannel::Received WatchChannel::receive(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  const auto ready = [this] { return !queue_.empty() || closed_; };
  if (deadline) {
    // The condition is tested before sleeping and again at the deadline, so a queued message is
    // returned even when the deadline has already passed.
    if (!ready_.wait_until(lock, *deadline, ready)) return {Received::Status::TimedOut, std::nullopt};
  } else {
    ready_.wait(lock, ready);
  }
  // Looking at the queue before the flag is what lets a closed channel run empty first.
  if (queue_.empty()) return {Received::Status::Disconnected, std::nullopt};
  Received received{Received::Status::Message, std::move(queue_.front())};
  queue_.pop_front();
  return received;
}

std::unique_ptr<FileWatcher> inotify_file_watcher(std::shared_ptr<WatchChannel> channel) {
  return std::make_unique<InotifyWatcher>(std::move(channel));
}

FileWatcherFactory inotify_file_watchers(WatchSkip skip) {
  return [skip = std::move(skip)](std::shared_ptr<WatchChannel> channel) -> std::unique_ptr<FileWatcher> {
    // The skip test is copied, not moved, because the factory can be called again.
    return std::make_unique<InotifyWatcher>(std::move(channel), skip);
  };
}

}  // namespace platform

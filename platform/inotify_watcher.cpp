#include "platform/inotify_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/os_error.h"
#include "sorvane-common/idle_memory.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kEventMask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_MODIFY | IN_CLOSE_WRITE |
                                     IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// Folders found below a root: folders only, links not followed (a link to
// a folder is an entry, not a subtree).
constexpr std::uint32_t kSubfolderMask = IN_ONLYDIR | IN_DONT_FOLLOW;

// Whether `path` is `folder` or lies below it, element by element.
bool is_within(std::string_view path, std::string_view folder) {
  if (!path.starts_with(folder)) return false;
  return path.size() == folder.size() || path[folder.size()] == '/';
}

unsigned char subtree_rank(char c) { return c == '/' ? 0 : static_cast<unsigned char>(c); }

WatchError error_of(int error_number, const fs::path& path) {
  switch (error_number) {
    case ENOENT: return {WatchErrorKind::PathNotFound, "", {path}};
    case ENOSPC: return {WatchErrorKind::WatchLimit, "", {path}};
    default: return {WatchErrorKind::Io, os_error_text(error_number), {path}};
  }
}

std::optional<FileEventKind> kind_of(std::uint32_t mask) {
  if (mask & (IN_CREATE | IN_MOVED_TO)) return FileEventKind::Create;
  if (mask & (IN_DELETE | IN_MOVED_FROM)) return FileEventKind::Remove;
  if (mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) return FileEventKind::Modify;
  return std::nullopt;
}

}  // namespace

bool InotifyWatcher::SubtreeOrder::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return subtree_rank(x) < subtree_rank(y); });
}

InotifyWatcher::InotifyWatcher(std::shared_ptr<WatchChannel> channel, WatchSkip skip)
    : channel_(std::move(channel)), skip_(std::move(skip)) {
  fd_ = UniqueFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!fd_) {
    init_error_ = error_of(errno, {});
    return;
  }
  wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_) {
    init_error_ = error_of(errno, {});
    return;
  }
  auto started = start_thread({.name = "file-watcher"}, [this] { read_events(); });
  if (!started) {
    init_error_ = WatchError{WatchErrorKind::Io, started.error(), {}};
    return;
  }
  reader_ = std::move(*started);
}

InotifyWatcher::~InotifyWatcher() {
  if (reader_.joinable()) {
    const std::uint64_t one = 1;
    // The reading thread polls this descriptor; a failed write cannot
    // happen on a counter this far from its limit.
    (void)!::write(wake_.get(), &one, sizeof one);
    reader_.join();
  }
  channel_->close();
}

sorvane::Result<void, WatchError> InotifyWatcher::watch(const fs::path& root) {
  if (init_error_) {
    WatchError error = *init_error_;
    error.paths = {root};
    return sorvane::err(std::move(error));
  }
  std::lock_guard lock(mutex_);
  if (const int refused = add_one(root, 0)) return sorvane::err(error_of(refused, root));
  roots_.insert(root);
  add_tree(root, false);
  return sorvane::ok();
}

void InotifyWatcher::unwatch(const fs::path& root) {
  std::lock_guard lock(mutex_);
  if (roots_.erase(root) == 0) return;
  drop_tree(root);
}

std::size_t InotifyWatcher::watch_count() const {
  std::lock_guard lock(mutex_);
  return by_wd_.size();
}

int InotifyWatcher::add_one(const fs::path& folder, std::uint32_t extra_mask) {
  const int wd = ::inotify_add_watch(fd_.get(), folder.c_str(), kEventMask | extra_mask);
  if (wd < 0) return errno;
  // The same folder reached again keeps its descriptor; a descriptor that
  // served another path (the folder was renamed) now serves this one.
  const std::string& text = folder.native();
  if (auto old = by_wd_.find(wd); old != by_wd_.end() && old->second != text) by_path_.erase(old->second);
  by_wd_[wd] = text;
  by_path_[text] = wd;
  return 0;
}

bool InotifyWatcher::add_tree(const fs::path& folder, bool report_entries) {
  std::error_code error;
  fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
  if (error) return true;  // gone again, or not a folder
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return true;
    const fs::path path = it->path();
    std::error_code status_error;
    const bool is_dir = it->is_directory(status_error) && !it->is_symlink(status_error);
    if (report_entries) channel_->send(FileEvent{FileEventKind::Create, {path}, is_dir});
    if (!is_dir || !keeps_watch(path)) continue;
    // The watch first, then the listing: an entry made in between is both
    // reported by the watch and found by the listing.
    if (const int refused = add_one(path, kSubfolderMask)) {
      if (refused != ENOSPC) continue;  // gone again, or unreadable
      // Out of watches: said once, and the rest of the tree stays unwatched.
      channel_->send(error_of(refused, path));
      return false;
    }
    if (!add_tree(path, report_entries)) return false;
  }
  return true;
}

void InotifyWatcher::drop_tree(const fs::path& folder) {
  // '/' orders before every other byte, so a folder's subtree follows it.
  const std::string& text = folder.native();
  for (auto it = by_path_.lower_bound(text); it != by_path_.end() && is_within(it->first, text);) {
    // A folder already deleted lost its watch in the kernel: the refusal
    // changes nothing.
    ::inotify_rm_watch(fd_.get(), it->second);
    by_wd_.erase(it->second);
    it = by_path_.erase(it);
  }
}

void InotifyWatcher::handle(int wd, std::uint32_t mask, const std::string& name) {
  if (mask & IN_Q_OVERFLOW) {
    channel_->send(WatchError{WatchErrorKind::QueueOverflow, "", {}});
    return;
  }
  std::lock_guard lock(mutex_);
  auto watched = by_wd_.find(wd);
  if (watched == by_wd_.end()) return;  // dropped already
  const fs::path folder = watched->second;
  if (mask & IN_IGNORED) {
    if (auto it = by_path_.find(folder.native()); it != by_path_.end() && it->second == wd) by_path_.erase(it);
    by_wd_.erase(watched);
    return;
  }
  if (name.empty()) {
    // A subfolder's own changes reach its parent as well; only a root has
    // nobody else to report them.
    if (!roots_.contains(folder)) return;
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      channel_->send(FileEvent{FileEventKind::Remove, {folder}, true});
      roots_.erase(folder);
      drop_tree(folder);
    } else if (auto kind = kind_of(mask)) {
      channel_->send(FileEvent{*kind, {folder}, true});
    }
    return;
  }
  const auto kind = kind_of(mask);
  if (!kind) return;
  const fs::path path = folder / name;
  const bool is_dir = (mask & IN_ISDIR) != 0;
  channel_->send(FileEvent{*kind, {path}, is_dir});
  if (!is_dir) return;
  if (*kind == FileEventKind::Create) {
    if (!keeps_watch(path)) return;
    if (const int refused = add_one(path, kSubfolderMask); refused == 0) {
      add_tree(path, true);
    } else if (refused == ENOSPC) {
      channel_->send(error_of(refused, path));
    }
  } else if (*kind == FileEventKind::Remove) {
    drop_tree(path);
  }
}

void InotifyWatcher::read_events() {
  alignas(inotify_event) char buffer[64 * 1024];
  bool handled = false;  // events since the thread last went idle
  for (;;) {
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, handled ? 0 : -1);
    if (ready == 0) {
      // No more events for now: what handling them freed goes back before
      // the thread waits.
      handled = false;
      sorvane::release_idle_thread_memory();
      continue;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      channel_->send(error_of(errno, {}));
      break;
    }
    if (fds[1].revents != 0) break;
    if (fds[0].revents == 0) continue;
    const ssize_t length = ::read(fd_.get(), buffer, sizeof buffer);
    if (length < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      channel_->send(error_of(errno, {}));
      break;
    }
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // The name is padded with NULs to its record's length.
      handle(event->wd, event->mask, event->len ? std::string(event->name) : std::string());
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    handled = true;
  }
  channel_->close();
}

}  // namespace platform

#include "sorvane/directory/mmap_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "sorvane-common/debug_text.h"
#include "sorvane-common/thread_safety.h"
#include "sorvane/core/thread_name.h"

namespace sorvane {

namespace {

// One read-only shared map of a whole file.
class Mmap {
 public:
  Mmap(void* addr, size_t len) : addr_(addr), len_(len) {}
  Mmap(const Mmap&) = delete;
  Mmap& operator=(const Mmap&) = delete;
  ~Mmap() { ::munmap(addr_, len_); }
  std::span<const uint8_t> bytes() const { return {static_cast<const uint8_t*>(addr_), len_}; }

 private:
  void* addr_;
  size_t len_;
};

std::shared_ptr<const ReadableFile> file_over_map(std::shared_ptr<const Mmap> map) {
  const auto bytes = map->bytes();
  return make_readable_file(OwnedBytes::from_owner(std::move(map), bytes));
}

IoResult<void> fsync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return err(IoError::last_os_error());
  }
  return ok();
}

IoError with_path(const IoError& e, const Path& path) {
  return IoError(e.kind(), e.display() + " at path " + debug_quoted(path.native()));
}

}  // namespace

// Forces finished files to stable storage on a thread of its own, so the
// thread that wrote a file goes on with its next one while the disk
// catches up. Files are synced in the order they were handed over; each
// hand-over draws a ticket, and a waiter waits for the tickets drawn before
// it. A file whose sync failed keeps failing every wait for as long as it
// is in the folder: its data may be lost, and nothing may name it as
// durable. The thread starts with the first hand-over; when it cannot be
// started, files are synced on the thread that hands them over.
class FileSyncer {
 public:
  FileSyncer() = default;
  FileSyncer(const FileSyncer&) = delete;
  FileSyncer& operator=(const FileSyncer&) = delete;

  // Stops the thread. Files still waiting are closed unsynced: nobody waits
  // for them any more.
  ~FileSyncer() {
    {
      MutexLock lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    if (thread_.joinable()) thread_.join();
    for (const Pending& file : queue_) ::close(file.fd);
  }

  // Takes over `fd`, an open file whose data is all written, and closes it
  // once it is synced.
  void hand_over(int fd, Path path) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    if (!thread_.joinable() && !start_thread()) {
      lock.unlock();
      sync_and_close(Pending{fd, std::move(path)});
      return;
    }
    queue_.push_back(Pending{fd, std::move(path)});
    ++handed_over_;
    lock.unlock();
    work_ready_.notify_one();
  }

  // Returns once every file handed over before the call is synced: the
  // error of a failed sync whose file is still in the folder, else success.
  IoResult<void> wait_for_handed_over() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    const uint64_t target = handed_over_;
    work_done_.wait(lock.native(), [&]() REQUIRES(mutex_) { return synced_ >= target; });
    while (!failed_.empty()) {
      struct stat st;
      if (::stat(failed_.front().path.c_str(), &st) != 0 && errno == ENOENT) {
        failed_.erase(failed_.begin());
        continue;
      }
      return err(failed_.front().error);
    }
    return ok();
  }

 private:
  struct Pending {
    int fd;
    Path path;
  };
  struct Failure {
    Path path;
    IoError error;
  };

  bool start_thread() REQUIRES(mutex_) {
    try {
      thread_ = std::thread([this] { run(); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  void sync_and_close(const Pending& file) EXCLUDES(mutex_) {
    auto synced = fsync_fd(file.fd);
    ::close(file.fd);
    if (!synced) {
      MutexLock lock(mutex_);
      failed_.push_back(Failure{file.path, with_path(synced.error(), file.path)});
    }
  }

  void run() EXCLUDES(mutex_) {
    set_current_thread_name("thread-sorvane-file-sync");
    std::vector<Pending> batch;
    MutexLock lock(mutex_);
    while (true) {
      work_ready_.wait(lock.native(), [&]() REQUIRES(mutex_) { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
      queue_.clear();
      lock.unlock();
      for (const Pending& file : batch) sync_and_close(file);
      lock.lock();
      synced_ += batch.size();
      work_done_.notify_all();
    }
  }

  Mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::deque<Pending> queue_ GUARDED_BY(mutex_);
  uint64_t handed_over_ GUARDED_BY(mutex_) = 0;
  uint64_t synced_ GUARDED_BY(mutex_) = 0;
  std::vector<Failure> failed_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  // Started under the mutex; joined by the destructor alone.
  std::thread thread_ GUARDED_BY(mutex_);
};

namespace {

// The finishing writer of a new file: writes go straight to the descriptor;
// `finish` hands the descriptor to the folder's syncer, which forces the
// data to stable storage and closes it; a folder without a syncer (one that
// goes with its process) has it closed at once.
class RawFileWriter final : public FinishingWriter {
 public:
  RawFileWriter(int fd, Path path, std::shared_ptr<FileSyncer> syncer)
      : fd_(fd), path_(std::move(path)), syncer_(std::move(syncer)) {}
  ~RawFileWriter() override {
    if (fd_ >= 0) ::close(fd_);
  }
  IoResult<size_t> write(std::span<const uint8_t> bytes) override {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) return err(IoError::last_os_error());
    return static_cast<size_t>(n);
  }
  IoResult<void> flush() override { return ok(); }
  IoResult<void> finish() override {
    if (syncer_) {
      syncer_->hand_over(std::exchange(fd_, -1), std::move(path_));
    } else {
      ::close(std::exchange(fd_, -1));
    }
    return ok();
  }

 private:
  int fd_;
  Path path_;
  std::shared_ptr<FileSyncer> syncer_;
};

std::string random_suffix(size_t n) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(kChars[pick(rng)]);
  return s;
}

IoResult<void> write_fd_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(IoError::last_os_error());
    }
    if (n == 0) return err(IoError::write_zero());
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return ok();
}

}  // namespace

struct MmapDirectory::State {
  Path root;
  bool remove_on_drop = false;
  Mutex cache_mutex;
  std::unordered_map<std::string, std::weak_ptr<const Mmap>> cache GUARDED_BY(cache_mutex);
  uint64_t hits GUARDED_BY(cache_mutex) = 0;
  uint64_t misses GUARDED_BY(cache_mutex) = 0;
  // No access advice is given to the kernel: the folders made here are read
  // with the default read-ahead.
  MetaFileWatcher watcher;
  // Shared with the writers of the folder's new files.
  std::shared_ptr<FileSyncer> syncer = std::make_shared<FileSyncer>();

  State(Path root_path, bool temporary, std::chrono::milliseconds poll_interval)
      : root(std::move(root_path)), remove_on_drop(temporary), watcher(root / "meta.json", poll_interval) {}

  ~State() {
    // The watcher's own destructor asks its thread to stop.
    if (remove_on_drop) {
      std::error_code ignored;
      std::filesystem::remove_all(root, ignored);
    }
  }
};

Result<MmapDirectory, OpenDirectoryError> create_temp_mmap_directory(const Path& parent,
                                                                     std::chrono::milliseconds watch_poll_interval) {
  // mkdtemp draws the six characters from A-Z, a-z, 0-9, retries taken
  // names and creates the folder with mode 0700.
  std::string templ = (parent / ".tmpXXXXXX").native();
  if (::mkdtemp(templ.data()) == nullptr) {
    return err(OpenDirectoryError{OpenDirectoryError::FailedToCreateTempDir{IoError::last_os_error()}});
  }
  return MmapDirectory(std::make_shared<MmapDirectory::State>(Path(templ), true, watch_poll_interval));
}

Result<MmapDirectory, OpenDirectoryError> create_temp_mmap_directory(std::chrono::milliseconds watch_poll_interval) {
  const char* tmpdir = std::getenv("TMPDIR");
  return create_temp_mmap_directory((tmpdir && *tmpdir) ? Path(tmpdir) : Path("/tmp"), watch_poll_interval);
}

Result<MmapDirectory, OpenDirectoryError> open_mmap_directory(const Path& root,
                                                              std::chrono::milliseconds watch_poll_interval) {
  struct stat status {};
  if (::stat(root.c_str(), &status) != 0) {
    if (errno == ENOENT) return err(OpenDirectoryError{OpenDirectoryError::DoesNotExist{root}});
    return err(OpenDirectoryError{OpenDirectoryError::IoErrorVariant{IoError::last_os_error(), root}});
  }
  if (!S_ISDIR(status.st_mode)) return err(OpenDirectoryError{OpenDirectoryError::NotADirectory{root}});
  return MmapDirectory(std::make_shared<MmapDirectory::State>(root, false, watch_poll_interval));
}

std::unique_ptr<IndexDirectory> MmapDirectory::clone() const { return std::make_unique<MmapDirectory>(*this); }

std::string MmapDirectory::describe() const { return "MmapDirectory(" + debug_quoted(state_->root.native()) + ")"; }

const Path& MmapDirectory::root() const { return state_->root; }

MmapCacheInfo MmapDirectory::cache_info() const {
  MutexLock lock(state_->cache_mutex);
  MmapCacheInfo info{state_->hits, state_->misses, 0};
  for (const auto& [path, map] : state_->cache) info.live_maps += map.expired() ? 0 : 1;
  return info;
}

Result<std::shared_ptr<const ReadableFile>, OpenReadError> MmapDirectory::open_file(const Path& path) const {
  const Path full = state_->root / path;
  MutexLock lock(state_->cache_mutex);
  const auto it = state_->cache.find(full.native());
  if (it != state_->cache.end()) {
    if (auto map = it->second.lock()) {
      ++state_->hits;
      return file_over_map(std::move(map));
    }
    state_->cache.erase(it);
  }
  ++state_->misses;

  const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return err(OpenReadError::file_does_not_exist(full));
    return err(OpenReadError::io_error(IoError::last_os_error(), full));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const IoError e = IoError::last_os_error();
    ::close(fd);
    return err(OpenReadError::io_error(e, full));
  }
  const size_t len = static_cast<size_t>(st.st_size);
  if (len == 0) {
    ::close(fd);
    return make_readable_file(OwnedBytes::empty());
  }
  void* addr = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, 0);
  const IoError map_error = addr == MAP_FAILED ? IoError::last_os_error() : IoError(IoErrorKind::Other, "");
  ::close(fd);  // the map stays valid without the descriptor
  if (addr == MAP_FAILED) return err(OpenReadError::io_error(map_error, full));
  auto map = std::make_shared<const Mmap>(addr, len);
  state_->cache[full.native()] = map;
  return file_over_map(std::move(map));
}

Result<FileSlice, OpenReadError> MmapDirectory::open_read(const Path& path) const {
  SORVANE_ASSIGN_OR_RETURN(auto file, open_file(path));
  return FileSlice(std::move(file));
}

Result<void, DeleteFileError> MmapDirectory::delete_file(const Path& path) const {
  const Path full = state_->root / path;
  if (::unlink(full.c_str()) != 0) {
    if (errno == ENOENT) return err(DeleteFileError{DeleteFileError::FileDoesNotExist{path}});
    return err(DeleteFileError{DeleteFileError::IoErrorVariant{IoError::last_os_error(), path}});
  }
  return ok();
}

Result<bool, OpenReadError> MmapDirectory::exists(const Path& path) const {
  const Path full = state_->root / path;
  struct stat st;
  if (::stat(full.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return err(OpenReadError::io_error(IoError::last_os_error(), path));
}

Result<IndexFileWriter, OpenWriteError> MmapDirectory::open_write(const Path& path) const {
  const Path full = state_->root / path;
  const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return err(OpenWriteError::file_already_exists(path));
    return err(OpenWriteError::io_error(IoError::last_os_error(), path));
  }
  return IndexFileWriter(std::make_unique<RawFileWriter>(fd, full, state_->remove_on_drop ? nullptr : state_->syncer));
}

Result<std::vector<uint8_t>, OpenReadError> MmapDirectory::atomic_read(const Path& path) const {
  const Path full = state_->root / path;
  const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return err(OpenReadError::file_does_not_exist(path));
    return err(OpenReadError::io_error(IoError::last_os_error(), path));
  }
  std::vector<uint8_t> out;
  uint8_t buf[8192];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const IoError e = IoError::last_os_error();
      ::close(fd);
      return err(OpenReadError::io_error(e, path));
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

IoResult<void> MmapDirectory::atomic_write(const Path& path, std::span<const uint8_t> bytes) const {
  const Path full = state_->root / path;
  const Path parent = full.parent_path();
  if (parent.empty()) {
    return err(
        IoError(IoErrorKind::InvalidInput, "Path " + debug_quoted(full.native()) + " does not have parent directory."));
  }
  Path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 65536 && fd < 0; ++attempt) {
    tmp = parent / (".tmp" + random_suffix(6));
    fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return err(with_path(IoError::last_os_error(), tmp));
  }
  if (fd < 0) return err(IoError(IoErrorKind::AlreadyExists, "too many temporary files exist"));

  auto written = write_fd_all(fd, bytes);
  if (written && !state_->remove_on_drop) written = fsync_fd(fd);
  ::close(fd);
  if (written && ::rename(tmp.c_str(), full.c_str()) != 0) written = err(IoError::last_os_error());
  if (!written) {
    ::unlink(tmp.c_str());
    return written;
  }
  return ok();
}

bool is_atomic_write_temporary(std::string_view name) {
  constexpr std::string_view kPrefix = ".tmp";
  if (name.size() != kPrefix.size() + 6 || !name.starts_with(kPrefix)) return false;
  for (char c : name.substr(kPrefix.size())) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

IoResult<size_t> MmapDirectory::remove_write_leftovers() const {
  const int fd = ::open(state_->root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return err(with_path(IoError::last_os_error(), state_->root));
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    const IoError e = IoError::last_os_error();
    ::close(fd);
    return err(with_path(e, state_->root));
  }
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(folder)) {
    if (!is_atomic_write_temporary(entry->d_name)) continue;
    struct stat st;
    // Never a link, a folder or anything else by that name: only the files
    // atomic_write makes.
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      leftovers.emplace_back(entry->d_name);
    }
  }
  size_t removed = 0;
  for (const auto& name : leftovers) {
    if (::unlinkat(fd, name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(folder);  // closes fd too
  return removed;
}

IoResult<void> MmapDirectory::sync_directory() const {
  if (state_->remove_on_drop) return ok();
  // The files' data first, then the entries that name them.
  if (auto synced = state_->syncer->wait_for_handed_over(); !synced) return synced;
  const int fd = ::open(state_->root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return err(IoError::last_os_error());
  auto r = fsync_fd(fd);
  ::close(fd);
  return r;
}

Result<LockGuard, LockError> MmapDirectory::acquire_lock(const LockSpec& spec) const {
  const Path full = state_->root / spec.filepath;
  // Never truncated, never followed through a symbolic link, owner-only.
  const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return err(LockError{IoError::last_os_error()});
  if (spec.is_blocking) {
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const IoError e = IoError::last_os_error();
      ::close(fd);
      return err(LockError{e});
    }
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return err(LockError::lock_busy());
  }
  return LockGuard(fd, spec.filepath);
}

WatchRegistration MmapDirectory::watch(WatchCallback callback) const {
  return state_->watcher.watch(std::move(callback));
}

}  // namespace sorvane

#pragma once
// FaultyDirectory: an IndexDirectory that passes every call to the
// directory it wraps, except the calls it was told to fail.
//
// For tests of failure paths and crash handling: arm a fault point with
// `fail_nth(point, n)` and the nth call of that kind from then on (n = 1:
// the next one) fails with an injected I/O error; a path filter restricts
// which calls count. Writes count the calls that reach the file's own
// writer (below its 8 KiB buffer: a flush, a finish or a large write).
// An open_write hook lets a test hold a writing thread at a known point.
// Copies (clone) share the armed faults and the counters, so an index
// opened over it sees them through every handle.
//
//   auto faulty = std::make_unique<FaultyDirectory>(dir.clone());
//   FaultyDirectory::Faults faults = faulty->faults();
//   auto index = create_index_in_dir(builder, std::move(faulty));
//   faults.fail_nth(FaultPoint::SyncDirectory, 1);

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "sorvane/directory/index_directory.h"

namespace sorvane::testing_support {

enum class FaultPoint { OpenWrite, Write, SyncDirectory, AtomicWrite };

using PathFilter = std::function<bool(const Path&)>;

class FaultyDirectory final : public IndexDirectory {
 public:
  // The armed faults, shared by every clone.
  class Faults {
   public:
    Faults();
    // The nth call of `point` from now whose path the filter accepts (every
    // path when empty; sync_directory has none and always counts) fails.
    void fail_nth(FaultPoint point, uint64_t n, PathFilter filter = {}) const;
    // Runs before every open_write (none: nothing runs); a test may block in
    // it to hold a writing thread at a known point.
    void set_open_write_hook(std::function<void(const Path&)> hook) const;
    // Disarms every fault point and removes the hook.
    void clear() const;
    // Calls seen at `point` since creation, failed ones included.
    uint64_t calls(FaultPoint point) const;
    // Faults injected so far.
    uint64_t injected() const;

   private:
    friend class FaultyDirectory;
    struct Armed {
      uint64_t remaining = 0;  // 0: not armed
      PathFilter filter;
    };
    struct State {
      mutable std::mutex mutex;
      Armed armed[4];
      uint64_t calls[4] = {0, 0, 0, 0};
      uint64_t injected = 0;
      std::shared_ptr<const std::function<void(const Path&)>> open_write_hook;
    };
    void run_open_write_hook(const Path& path) const;
    // Counts the call and answers whether it must fail.
    bool should_fail(FaultPoint point, const Path* path) const;
    std::shared_ptr<State> state_;
  };

  explicit FaultyDirectory(std::unique_ptr<IndexDirectory> inner, Faults faults = {})
      : inner_(std::move(inner)), faults_(std::move(faults)) {}

  const Faults& faults() const { return faults_; }

  std::unique_ptr<IndexDirectory> clone() const override;
  std::string describe() const override { return inner_->describe(); }
  Result<std::shared_ptr<const ReadableFile>, OpenReadError> open_file(const Path& path) const override {
    return inner_->open_file(path);
  }
  Result<FileSlice, OpenReadError> open_read(const Path& path) const override { return inner_->open_read(path); }
  Result<void, DeleteFileError> delete_file(const Path& path) const override { return inner_->delete_file(path); }
  Result<bool, OpenReadError> exists(const Path& path) const override { return inner_->exists(path); }
  Result<IndexFileWriter, OpenWriteError> open_write(const Path& path) const override;
  Result<std::vector<uint8_t>, OpenReadError> atomic_read(const Path& path) const override {
    return inner_->atomic_read(path);
  }
  IoResult<void> atomic_write(const Path& path, std::span<const uint8_t> bytes) const override;
  IoResult<void> sync_directory() const override;
  Result<LockGuard, LockError> acquire_lock(const LockSpec& spec) const override { return inner_->acquire_lock(spec); }
  WatchRegistration watch(WatchCallback callback) const override { return inner_->watch(std::move(callback)); }
  IoResult<size_t> remove_write_leftovers() const override { return inner_->remove_write_leftovers(); }

 private:
  std::unique_ptr<IndexDirectory> inner_;
  Faults faults_;
};

// The error every injected fault carries.
IoError injected_fault();

}  // namespace sorvane::testing_support

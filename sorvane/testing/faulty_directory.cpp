/*
 * Wraps a directory so that a test can make chosen calls fail. Opening a file for writing, writing
 * atomically and syncing each consult the shared fault state before the wrapped directory is
 * reached, so an injected failure leaves that directory untouched. A file opened here is wrapped
 * as well, and its later writes consult the same state. That state sits behind a shared pointer
 * and one mutex, which lets const methods and copied handles on several threads arm, count and
 * fail together.
 */
#include "sorvane/testing/faulty_directory.h"

#include <cerrno>

namespace sorvane::testing_support {

namespace {

// Passes everything to the file's writer, failing the armed writes.
class FaultyWriter final : public FinishingWriter {
 public:
  FaultyWriter(std::unique_ptr<FinishingWriter> inner, std::function<bool()> should_fail)
      : inner_(std::move(inner)), should_fail_(std::move(should_fail)) {}

  IoResult<size_t> write(std::span<const uint8_t> bytes) override {
    // The check comes before any byte is passed on, so a failed call never leaves a partial write
    // behind.
    if (should_fail_()) return err(injected_fault());
    return inner_->write(bytes);
  }
  IoResult<void> write_all(std::span<const uint8_t> bytes) override {
    if (should_fail_()) return err(injected_fault());
    return inner_->write_all(bytes);
  }
  // Flushing and finishing are no fault points: they neither count as calls nor fail by
  // themselves.
  IoResult<void> flush() override { return inner_->flush(); }
  IoResult<void> finish() override { return inner_->finish(); }

 private:
  std::unique_ptr<FinishingWriter> inner_;
  std::function<bool()> should_fail_;
};

// The enumerators run from 0 to 3 and index the arrays of four in State, so a new one needs larger
// arrays.
size_t slot(FaultPoint point) { return static_cast<size_t>(point); }

}  // namespace

IoError injected_fault() { return IoError::from_errno(EIO); }

FaultyDirectory::Faults::Faults() : state_(std::make_shared<State>()) {}

void FaultyDirectory::Faults::fail_nth(FaultPoint point, uint64_t n, PathFilter filter) const {
  std::lock_guard lock(state_->mutex);
  // Each point holds one pending fault: arming it again replaces the earlier count and filter, and
  // n = 0 disarms it.
  state_->armed[slot(point)] = Armed{n, std::move(filter)};
}

void FaultyDirectory::Faults::set_open_write_hook(std::function<void(const Path&)> hook) const {
  std::lock_guard lock(state_->mutex);
  // An empty function becomes a null pointer, which run_open_write_hook skips. Shared ownership
  // keeps a running hook alive when another thread replaces or clears it.
  state_->open_write_hook = hook ? std::make_shared<const std::function<void(const Path&)>>(std::move(hook)) : nullptr;
}

void FaultyDirectory::Faults::run_open_write_hook(const Path& path) const {
  std::shared_ptr<const std::function<void(const Path&)>> hook;
  {
    std::lock_guard lock(state_->mutex);
    hook = state_->open_write_hook;
  }
  if (hook) (*hook)(path);  // outside the lock: it may block
}

void FaultyDirectory::Faults::clear() const {
  std::lock_guard lock(state_->mutex);
  // Only the arming is reset; the call and fault counters keep their values.
  for (Armed& armed : state_->armed) armed = Armed{};
  state_->open_write_hook = nullptr;
}

uint64_t FaultyDirectory::Faults::calls(FaultPoint point) const {
  std::lock_guard lock(state_->mutex);
  return state_->calls[slot(point)];
}

uint64_t FaultyDirectory::Faults::injected() const {
  std::lock_guard lock(state_->mutex);
  return state_->injected;
}

bool FaultyDirectory::Faults::should_fail(FaultPoint point, const Path* path) const {
  std::lock_guard lock(state_->mutex);
  ++state_->calls[slot(point)];
  Armed& armed = state_->armed[slot(point)];
  if (armed.remaining == 0) return false;
  // A rejected call has already been counted in `calls` but leaves `remaining` alone. The filter
  // runs with the mutex held, so it must not call back into this Faults.
  if (armed.filter && path && !armed.filter(*path)) return false;
  // With n = 3 the matching calls take the count to 2, 1 and 0, and the third fails. The count
  // then stays at 0, so one arming yields one fault.
  if (--armed.remaining != 0) return false;
  armed.filter = nullptr;
  ++state_->injected;
  return true;
}

std::unique_ptr<IndexDirectory> FaultyDirectory::clone() const {
  return std::make_unique<FaultyDirectory>(inner_->clone(), faults_);
}

Result<IndexFileWriter, OpenWriteError> FaultyDirectory::open_write(const Path& path) const {
  // The hook runs before the fault check, so a fault it arms can hit this same call.
  faults_.run_open_write_hook(path);
  if (faults_.should_fail(FaultPoint::OpenWrite, &path)) return err(OpenWriteError::io_error(injected_fault(), path));
  SORVANE_ASSIGN_OR_RETURN(auto writer, inner_->open_write(path));
  // The closure holds its own handle and path, so the writer can go on consulting the faults after
  // this directory object is gone.
  Faults faults = faults_;
  return IndexFileWriter(std::make_unique<FaultyWriter>(
      writer.into_inner(), [faults, path] { return faults.should_fail(FaultPoint::Write, &path); }));
}

IoResult<void> FaultyDirectory::atomic_write(const Path& path, std::span<const uint8_t> bytes) const {
  if (faults_.should_fail(FaultPoint::AtomicWrite, &path)) return err(injected_fault());
  return inner_->atomic_write(path, bytes);
}

IoResult<void> FaultyDirectory::sync_directory() const {
  if (faults_.should_fail(FaultPoint::SyncDirectory, nullptr)) return err(injected_fault());
  return inner_->sync_directory();
}

}  // namespace sorvane::testing_support

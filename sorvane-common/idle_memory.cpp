#include "sorvane-common/idle_memory.h"

#include <atomic>
#include <utility>

// The allocator's collection, resolved only in programs that link it: the
// engine does not link the allocator itself, so that its tests and
// benchmarks keep the allocator of the program they are part of.
extern "C" void mi_collect(bool force) __attribute__((weak));

namespace sorvane {
namespace {

std::atomic<std::function<void()>*> test_release{nullptr};

}  // namespace

void release_idle_thread_memory() {
  if (auto* release = test_release.load(std::memory_order_acquire)) {
    (*release)();
    return;
  }
  // Forced: the pages go back now, not after the allocator's delay (which
  // only runs when this thread next allocates).
  if (mi_collect) mi_collect(true);
}

IdleMemoryReleaseForTest::IdleMemoryReleaseForTest(std::function<void()> release) {
  test_release.store(new std::function<void()>(std::move(release)), std::memory_order_release);
}

IdleMemoryReleaseForTest::~IdleMemoryReleaseForTest() {
  delete test_release.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace sorvane

#include "sorvane-common/idle_memory.h"

// The allocator's collection, resolved only in programs that link it: the
// engine does not link the allocator itself, so that its tests and
// benchmarks keep the allocator of the program they are part of.
extern "C" void mi_collect(bool force) __attribute__((weak));

namespace sorvane {

void release_idle_thread_memory() {
  // Forced: the pages go back now, not after the allocator's delay (which
  // only runs when this thread next allocates).
  if (mi_collect) mi_collect(true);
}

}  // namespace sorvane

/*
 * Holds the two process-wide hooks in atomics, null until set.
 */
#include "sorvane-common/process_hooks.h"

#include <atomic>

namespace sorvane {
namespace {

std::atomic<FatalHandler> g_fatal_handler{nullptr};
std::atomic<ThreadNamer> g_thread_namer{nullptr};

}  // namespace

// The exchange is one atomic step, so concurrent callers each get back the handler they replaced.
FatalHandler set_fatal_handler(FatalHandler handler) { return g_fatal_handler.exchange(handler); }
FatalHandler fatal_handler() { return g_fatal_handler.load(); }

ThreadNamer set_thread_namer(ThreadNamer namer) { return g_thread_namer.exchange(namer); }
ThreadNamer thread_namer() { return g_thread_namer.load(); }

}  // namespace sorvane

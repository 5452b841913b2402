#pragma once
// Data handed from one thread to a callback the GLib main loop runs on
// another. GLib queues the callback under its own locks, which are futexes
// inside an uninstrumented library: ThreadSanitizer does not see them, so
// it takes the callback's first use of the data for a race with the sender.
// In that build the hand-over is announced to it: the sender releases the
// data's address before queuing the callback, the callback acquires it
// before use. Other builds compile both to nothing.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {

inline void hand_to_main_loop([[maybe_unused]] void* data) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(data);
#endif
}

inline void take_from_sender([[maybe_unused]] void* data) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(data);
#endif
}

}  // namespace platform

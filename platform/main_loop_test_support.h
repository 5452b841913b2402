#pragma once
// For tests on a real display: turns the GLib main loop on the calling
// thread while waiting, so that this process keeps answering what the
// desktop asks of it (the clipboard's requests among them).
#include <glib.h>

namespace platform::test_support {

// Turns the main loop until `done()` holds or `seconds` pass; gives done().
template <class F>
bool pump_main_loop_until(F done, int seconds = 10) {
  const gint64 deadline = g_get_monotonic_time() + seconds * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  return done();
}

}  // namespace platform::test_support

#pragma once
// Test support for tests that run the GTK shell's main loop.
#include <glib.h>

#include <chrono>
#include <functional>
#include <utility>

namespace platform::shell::testing_gtk {

// Runs `step` once on the main loop after `ms` milliseconds.
inline void after(unsigned ms, std::function<void()> step) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(step)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs `step` on the main loop once `ready` holds, checking every 10 ms;
// after `limit` `step` runs anyway and the caller's checks report what did
// not happen.
inline void when(std::function<bool()> ready, std::function<void()> step,
                 std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  struct Wait {
    std::function<bool()> ready;
    std::function<void()> step;
    long left;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 10,
      [](gpointer data) -> gboolean {
        auto& wait = *static_cast<Wait*>(data);
        if (!wait.ready() && --wait.left > 0) return G_SOURCE_CONTINUE;
        wait.step();
        return G_SOURCE_REMOVE;
      },
      new Wait{std::move(ready), std::move(step), static_cast<long>(limit.count() / 10)},
      [](gpointer data) { delete static_cast<Wait*>(data); });
}

}  // namespace platform::shell::testing_gtk

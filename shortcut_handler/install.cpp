#include <atomic>

#include "runtime/cells.h"
#include "runtime/lifecycle.h"
#include "runtime/task_pool.h"
#include "shortcut_handler/shortcut_handler.h"

namespace shortcut_handler {

void install_shortcut_handler(runtime::Services& services) {
  // The shortcut loader follows this step in the same task once it exists;
  // the end of the first run repairs the file itself.
  services.lifecycle.add(runtime::Phase::Ready, "keybindings", [&pool = services.pool] {
    if (runtime::ONBOARDING_IN_PROGRESS.load(std::memory_order_acquire)) return;
    pool.spawn([] { ensure_keybindings_file(); });
  });
}

}  // namespace shortcut_handler

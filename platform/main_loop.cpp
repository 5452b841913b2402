#include "platform/main_loop.h"

#include <glib.h>

namespace platform {

bool drives_main_loop() { return g_main_context_is_owner(g_main_context_default()); }

void serve_main_loop() {
  if (!drives_main_loop()) return;
  // A bounded number of passes: a source that is always ready (an idle
  // callback that stays) must not keep the caller here.
  for (int pass = 0; pass < 16 && g_main_context_iteration(g_main_context_default(), FALSE); ++pass) {
  }
}

}  // namespace platform

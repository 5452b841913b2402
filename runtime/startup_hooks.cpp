/*
 * Keeps the hooks in a function-local static, built empty on first use.
 */
#include "runtime/startup_hooks.h"

namespace runtime {

StartupHooks& startup_hooks() {
  static StartupHooks hooks;
  return hooks;
}

void on_app_menu_event(std::string_view item_id) {
  if (item_id == "settings") run_hook(startup_hooks().open_settings_window);
}

}  // namespace runtime

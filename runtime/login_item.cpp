/*
 * Builds the autostart entry for the running program and brings it in line with a wanted state.
 * login_item_of makes the entry, set_login_item switches it and returns the outcome, and
 * sync_login_item first reads the current state and acts only on a difference.
 */
#include "runtime/login_item.h"

#include "platform/shell/plugins/desktop_entry.h"

namespace runtime {

sorvane::Result<platform::shell::plugins::Autostart> login_item_of(platform::shell::AppHandle& app) {
  SORVANE_ASSIGN_OR_RETURN(auto program, platform::shell::plugins::current_program());
  return platform::shell::plugins::Autostart(app.identity().name, program, {kLoginItemArgument});
}

void sync_login_item(const platform::shell::plugins::Autostart& login_item, bool autorun, std::ostream& err) {
  auto enabled = login_item.is_enabled();
  if (!enabled) {
    err << "[start] could not read autostart state: " << enabled.error() << std::endl;
    return;
  }
  // `enabled` itself tells whether the read worked; `*enabled` is the state that was read.
  if (*enabled == autorun) return;
  // Ignored: the next start tries again.
  (void)(autorun ? login_item.enable() : login_item.disable());
}

sorvane::Result<void> set_login_item(platform::shell::AppHandle& app, bool enable) {
  SORVANE_ASSIGN_OR_RETURN(auto login_item, login_item_of(app));
  return enable ? login_item.enable() : login_item.disable();
}

}  // namespace runtime

/*
 * Makes a realm current by a bounded slot write, then a theme send that ignores whether the write
 * succeeded; restoring feeds the default realm through it.
 */
#include "window/realm_slots.h"

#include <utility>

namespace window {

void set_active_realm(LauncherContext& context, std::string realm_id) {
  context.active_realm.try_set(realm_id, context.waits.active_realm);
  if (context.app.window(kMainLabel)) context.apply_realm_theme(std::move(realm_id));
}

void restore_default_realm(LauncherContext& context) {
  auto held = context.default_realm.try_get(context.waits.default_realm);
  if (!held || !*held) return;
  set_active_realm(context, std::move(**held));
}

}  // namespace window

#pragma once
// Moving the launcher into a realm: the active-realm slot and the realm's
// theme on the launcher page. Any thread; the slots are only ever tried
// with their short limits (Waits), and a slot not had in time is skipped
// without a message.
#include <string>

#include "window/launcher_context.h"

namespace window {

// The slot takes `realm_id` when it exists and is had in time; the realm's
// theme is sent whenever window "main" exists.
void set_active_realm(LauncherContext& context, std::string realm_id);

// The default realm becomes the active one; nothing when its slot does not
// exist, is busy or holds no realm.
void restore_default_realm(LauncherContext& context);

}  // namespace window

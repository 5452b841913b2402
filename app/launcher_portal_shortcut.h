#pragma once
// In a Wayland session the launcher's shortcut is also asked of the
// desktop's GlobalShortcuts portal (platform/global_shortcuts_portal.h),
// where the session offers one: the desktop then shows or hides the
// launcher over every window, with the key the user confirms there. The
// request runs on a thread of its own (the desktop may wait for the user);
// its outcome is an info line. Without a portal the start's Wayland notice
// already says how to bind "vantrel --toggle".
#include <ostream>

#include "platform/shell/app_handle.h"

namespace app {

inline constexpr const char* kPortalShortcutId = "toggle-launcher";

void register_launcher_portal_shortcut(platform::shell::AppHandle& app, std::ostream& out);

}  // namespace app

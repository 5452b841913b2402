#pragma once
// The launcher toggle: window "main" shown when hidden and hidden when
// shown, after deciding which realm the launcher is in.
//
// The realm: an "app" trigger of the front application's id, else a
// website trigger of the front browser's tab address (asked for at most
// Waits::tab_url), else the default realm, else none. The front
// application's name (current_app) is waited for at most
// Waits::current_app; "unknown" or busy means no trigger. Lock order: the
// realm slots (one attempt each), current_app, the realm database (inside
// the trigger look-up), ACTIVE_REALM again; no two are held together.
//
// Lines: "[PRESS] ⌥ Space" and "The default realm ID is None" or
// "... Some(\"<id>\")" on standard output; "[vudovovudi] main window not
// found", "[vudovovudi] panel not found" and "[realm-trigger] URL fetch
// timed out for <name>" on standard error.
//
// After showing, launcher_shown_task runs on the pool: a launcher left in
// another view goes back to 112 points and hears "keyboard-shortcut-
// activated" {"action": "vantrel"}; the window is kept above the others;
// and (not for the plain toggle) CURRENT_URL is refreshed from the front
// browser. current_app is copied and released before the browser is asked,
// so a slow browser never keeps the toggles or the watcher from it.
#include "window/launcher_context.h"

namespace window {

inline constexpr const char* kPressLine = "[PRESS] ⌥ Space";
inline constexpr double kResetHeight = 112;

// Main thread.
void toggle_launcher(LauncherContext& context);
void toggle_launcher_plain(LauncherContext& context);

// A blocking task (the pool's); `refresh_url` false for the plain toggle.
void launcher_shown_task(LauncherContext& context, bool reset_view, bool refresh_url);

}  // namespace window

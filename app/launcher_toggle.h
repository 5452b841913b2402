#pragma once
// toggle_launcher: shows the launcher panel when it is hidden and hides it
// when it is shown. The launcher panel's own routine is installed with
// set_launcher_toggle once it exists; until then a stand-in shows or hides
// window "main" through APP_HANDLE.
#include <functional>

#include "platform/shell/app_handle.h"

namespace app {

using LauncherToggle = std::function<void(platform::shell::AppHandle& app)>;

// Replaces the routine toggle_launcher runs (empty: back to the stand-in).
// Set during start-up, before the event loop runs.
void set_launcher_toggle(LauncherToggle toggle);

// Runs the installed routine on `app`.
void toggle_launcher(platform::shell::AppHandle& app);

// Runs it on APP_HANDLE; without a handle it writes
// "[vudovovudi] app_handle not initialized" and does nothing.
void toggle_launcher();

// The stand-in: window "main" shown when hidden, hidden when shown.
void toggle_main_window(platform::shell::AppHandle& app);

}  // namespace app

#pragma once
// toggle_launcher: shows the launcher panel when it is hidden and hides it
// when it is shown. The routine is the program Services' toggle_launcher,
// which the launcher panel's install binds; used before the setup built the
// Services or before anything bound it, it stops with
// "toggle_launcher is not bound" (runtime/hooks.h).
#include <functional>

#include "platform/shell/app_handle.h"

namespace runtime {

// Runs the bound routine on `app`.
void toggle_launcher(platform::shell::AppHandle& app);

// Runs it on APP_HANDLE; without a handle it writes
// "[vudovovudi] app_handle not initialized" to standard error and does
// nothing.
void toggle_launcher();

}  // namespace runtime

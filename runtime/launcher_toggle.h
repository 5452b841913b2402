#pragma once
// toggle_launcher: shows the launcher panel when it is hidden and hides it
// when it is shown. The launcher panel's own routine is the program
// Services' toggle_launcher, which its install fills in; while it is empty
// (or before the setup built the Services) window "main" is shown or hidden.
#include <functional>

#include "platform/shell/app_handle.h"

namespace runtime {

// Runs the launcher panel's routine on `app`.
void toggle_launcher(platform::shell::AppHandle& app);

// Runs it on APP_HANDLE; without a handle it writes
// "[vudovovudi] app_handle not initialized" and does nothing.
void toggle_launcher();

// Window "main" shown when hidden, hidden when shown.
void toggle_main_window(platform::shell::AppHandle& app);

}  // namespace runtime

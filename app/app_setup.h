#pragma once
// The setup routine the shell runs once on the main thread when the loop is
// ready, after the configured windows exist. Its steps so far: register the
// deep-link listener and store APP_HANDLE. The remaining start-up steps
// (application-data folder, databases, settings, ...) join it here.
#include "platform/shell/app_handle.h"
#include "sorvane-common/result.h"

namespace app {

sorvane::Result<void> app_setup(platform::shell::AppHandle& app);

}  // namespace app

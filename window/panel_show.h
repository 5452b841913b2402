#pragma once
// Finding, showing and hiding the launcher panel.
#include "sorvane-common/result.h"
#include "window/launcher_context.h"

namespace window {

inline constexpr const char* kPanelNotFound = "Panel not found: main";

// The panel registered under "main", or kPanelNotFound.
sorvane::Result<Panel> get_main_panel(LauncherContext& context);

// Main thread: the panel in front as the key window, the application not
// activated. False without a panel.
bool show_panel(LauncherContext& context);

// A blocking task: a moment later (Waits::before_hiding) window "main" is
// hidden through the shell, which does it on the main thread.
void hide_main_window_soon(LauncherContext& context);

}  // namespace window

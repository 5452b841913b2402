#pragma once
// A floating panel that never takes the focus (the toast window): above
// every window, on every workspace and beside full-screen windows, no
// task-bar entry, shown without becoming the key window.
//
//   style mask           0x80: non-activating only (no title bar, not
//                        resizable)
//   collection behavior  0x111: all workspaces 0x001, stationary 0x010,
//                        full-screen auxiliary 0x100
#include "platform/shell/app_handle.h"
#include "platform/shell/panels.h"

namespace window {

inline constexpr unsigned long kFloatingPanelStyle = platform::shell::kStyleNonActivatingPanel;
inline constexpr unsigned long kFloatingPanelCollection = 0x111;

// Main thread. A window without a native window is left as it is.
void make_floating_panel(platform::shell::Panels& panels, platform::shell::AppHandle& app,
                         const platform::shell::Window& window);

}  // namespace window

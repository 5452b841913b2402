#pragma once
// Native panels ("nspanel"): a window of the GTK shell turned into a
// floating panel, as far as X11 allows: kept above other windows, on every
// workspace, without task-bar or pager entry, with the utility type hint. It
// takes the keyboard focus each time it is shown and, when hidden while it
// holds the focus, gives the focus back to the window that had it before (a
// panel hidden because another window took the focus leaves it there).
//
// Until a delegate is set (platform/shell/panels.h, desktop_panels()), the
// panel emits its changes as back-end events (no payload unless given),
// named by the window's label:
//   <label>_panel_did_become_key    the panel got the keyboard focus
//   <label>_panel_did_resign_key    it lost it
//   <label>_panel_did_move          {"x", "y"}: the frame's origin
//   <label>_panel_did_resize        {"width", "height"}: the frame's size
// Numbers that are not finite are written as null.
#include <string>

#include "platform/shell/plugin.h"

namespace platform::shell::plugins {

class NativePanelPlugin : public Plugin {
 public:
  std::string name() const override { return "nspanel"; }
};

// Whether a panel takes the keyboard focus when it appears. A panel that
// never does (a toast) is not focused by the window manager either and has
// the notification type hint instead of the utility one.
enum class PanelFocus { OnShow, Never };

// Turns the window `label` into a panel; again on the same window refreshes
// the settings and keeps one set of event handlers. Runs on the main thread
// (called elsewhere, it is performed there and the caller waits). Fails when
// the window does not exist or is not a native window.
sorvane::Result<void> make_panel(AppHandle& app, const std::string& label, PanelFocus focus = PanelFocus::OnShow);

}  // namespace platform::shell::plugins

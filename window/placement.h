#pragma once
// Where the launcher panel goes. Positions are points (origin at the bottom
// left of the primary monitor, y up; platform/screens.h): the panel opens
// horizontally centred in its monitor's visible area with its top edge at
// 78 % of the visible height, comes back where it was when shown again on
// the same monitor, and is placed afresh on another one.
//
//   panel width 750; collapsed height 112; expanded 440
//   a monitor record matches a screen when height, x and width each differ
//   by less than 2 points
//   the in-app browser follows the panel: 70 points below its top, 110
//   points shorter
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/screens.h"
#include "platform/shell/window.h"
#include "sorvane-common/result.h"
#include "window/launcher_context.h"

namespace window {

inline constexpr double kPanelWidth = 750;
inline constexpr double kCollapsedHeight = 112;
inline constexpr double kExpandedHeight = 440;

// The window's frame in points; fails when the window is gone.
sorvane::Result<platform::Rect> window_frame(LauncherContext& context, const platform::shell::Window& window);
void set_window_frame(LauncherContext& context, platform::shell::Window& window, const platform::Rect& frame);

sorvane::Result<void> place_window_on_mouse_screen(LauncherContext& context, platform::shell::Window& window,
                                                   const std::optional<platform::MonitorInfo>& monitor);
std::optional<platform::MonitorInfo> monitor_for_open_position(LauncherContext& context);
std::optional<platform::MonitorInfo> primary_monitor(LauncherContext& context);
std::optional<platform::MonitorInfo> monitor_under_pointer(LauncherContext& context);

// The first monitor flagged primary; none when no monitor carries the flag.
std::optional<platform::MonitorInfo> flagged_primary_monitor(LauncherContext& context);

void remember_panel_position(LauncherContext& context, const platform::shell::Window& window);
void restore_or_place_panel(LauncherContext& context, platform::shell::Window& window);
// `window` to `target` (none: the monitor under the pointer): back at its
// remembered place when `target` is the monitor it was last placed on,
// placed afresh and remembered otherwise; `target`'s name is remembered.
// Fails when the fresh placement fails (the position is remembered anyway).
sorvane::Result<void> place_on_monitor(LauncherContext& context, platform::shell::Window& window,
                                       const std::optional<platform::MonitorInfo>& target);

// Main thread; waits before it touches the window (Waits::before_placing).
void place_and_show_launcher(LauncherContext& context, const std::shared_ptr<platform::shell::Window>& window,
                             const std::optional<platform::MonitorInfo>& primary, bool use_primary);
// Any thread: reads the monitor choice, then has place_and_show_launcher run
// on the main thread with window "main".
void position_launcher(LauncherContext& context);

void set_main_panel_height(LauncherContext& context, double height);

// Listener of "main_panel_did_resize": the in-app browser follows the panel.
void on_panel_resized(LauncherContext& context, const nlohmann::json& payload);

}  // namespace window

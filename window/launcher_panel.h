#pragma once
// The launcher panel: window "main" turned into a floating panel that takes
// the keyboard focus without activating the application, shows on every
// workspace, has rounded corners over a translucent background, and reports
// its changes through a delegate of its own.
//
// Its delegate's events become back-end events named after the label, the
// frame in points (platform/screens.h; a number that is not finite is null):
//   main_panel_did_become_key   (the non-activating bit set again first)
//   main_panel_did_resign_key
//   main_panel_did_move         {"x", "y"}: the frame's origin
//   main_panel_did_resize       {"width", "height"}; then the
//                               non-activating bit set again
// and create_main_panel listens for them:
//   become key  -> WindowHooks::launcher_focused
//   resign key  -> on_panel_resigned_key
//   move        -> on_panel_moved
//   resize      -> on_panel_resized (placement.h)
#include <string>
#include <string_view>

#include "window/launcher_context.h"

namespace window {

inline constexpr int kStatusWindowLevel = 25;
inline constexpr unsigned long kFullScreenAuxiliary = 256;
inline constexpr unsigned long kPanelStyle = 136;  // resizable | non-activating panel
inline constexpr double kCornerRadius = 26;

// Main thread. In order: window "main" looked up, or built from the
// configured record ("Window main does not exist, creating it..."; a
// failure prints "ERR_MESSAGE: Failed to create window: <error>" and stops);
// the key equivalents of "terminate:" and "hide:" cleared, once each per
// context; the window converted and registered as the panel (replacing an
// earlier entry); level, workspace behaviour and style; the delegate; not
// resizable; the vibrancy view; the clear, rounded background; when
// `show_now`, placed under the pointer, shown as key and focused; the four
// listeners, replacing those of an earlier call.
void create_main_panel(LauncherContext& context, bool show_now);

// The delegate's event `event` of the panel `label`; main thread.
void handle_panel_event(LauncherContext& context, const std::string& label, std::string_view event);

// The translucent background view under the page of window `label`.
void add_vibrancy_view(LauncherContext& context, const std::string& label);

// "main_panel_did_move": a visible panel's position is remembered.
void on_panel_moved(LauncherContext& context);

// "main_panel_did_resign_key":
//   a preview of the launcher's is open: "main" focused again when it is
//     visible, nothing else;
//   otherwise: unless the in-app browser is open, the release steps start
//     on the pool and, when vanishable, "main" is hidden; the flag reloaded
//     cleared; a pending default-realm restore is done and "reset_ui" sent
//     (a failed emission prints "EMIT_ERR: <error>").
void on_panel_resigned_key(LauncherContext& context);

}  // namespace window

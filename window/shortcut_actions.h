#pragma once
// What fired shortcuts do to the launcher besides the toggle (main thread):
//
//   mode_shortcut_action   the launcher opened straight in one of its views,
//                          or hidden when it already shows that view; the
//                          page is drawn transparent ("screen-hidden")
//                          while the panel changes
//   instant_send_capture   a visible launcher hears "instant-send"; else
//                          the pasteboard is stashed, the front
//                          application's selection copied with the copy
//                          keystroke and its text kept as the stash's
//                          selection ("set_stash error: <text>" and
//                          "Failed to read clipboard: <text>" on standard
//                          error)
//   activate_custom_command_via_shortcut_impl
//                          the launcher shown (toggled when hidden) and
//                          "activate_custom_command_via_shortcut"
//                          {"custom_command": <the command's reply>} sent
#include <string>
#include <string_view>

#include "window/launcher_context.h"

namespace window {

// One view a shortcut opens.
struct ViewShortcut {
  const char* view;     // the launcher's mode
  const char* action;   // the "action" of "keyboard-shortcut-activated"
  const char* message;  // written to standard output first
  bool mode_line;       // "current_mode=<mode>, is_visible=<bool>" too
};

// The row of `view`, or null.
const ViewShortcut* view_shortcut(std::string_view view);

inline constexpr const char* kHideScreen = "document.body.classList.add('screen-hidden');";
inline constexpr const char* kShowScreen = "document.body.classList.remove('screen-hidden');";

void mode_shortcut_action(LauncherContext& context, const ViewShortcut& row);
void instant_send_capture(LauncherContext& context);
void activate_custom_command_via_shortcut_impl(LauncherContext& context, const std::string& id);

}  // namespace window

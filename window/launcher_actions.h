#pragma once
// The launcher page's window requests (each replies null, whatever happens):
//
// action {act}, holding the AppState lock for the whole act:
//   "hide"                 "main" hidden; the application the preview
//                          recorded activated; a pending focus cession
//                          (cede_focus_pending) started on the pool, once
//   "show"                 the panel shown as the key window
//   "close"                with window "browser": browser_open cleared and
//                          the browser closed (closing destroys it), the
//                          launcher untouched; without: as "hide", the
//                          cession before the activation
//   "expand-ui"            unless expanded: a panel at most 112 points high
//                          grows to 440 and is expanded; a taller one stays
//   "collapse-ui"          when expanded: 112 high, the search mod's output
//                          cleared, no longer expanded
//   "show-window"          "main" shown and focused; "Trying to show window
//                          ... Rocket science" printed
//   "close-web-browser"    the in-app browser closed
//   "reset-size-expanded"  "main" 750 x 440, expanded, the browser closed
//   "reset-size-collapsed" "main" 750 x 112, not expanded, the browser closed
//   anything else          nothing
//
// set_mode_in_main_proc {mode}: "Mode is <mode>" printed, then by mode
//   "search-results"       "main" 750 x 112, placed under the pointer, not
//                          resizable; not expanded
//   "vantrel-notes",       only the minimum size 750 x 440; expanded
//   "vantrel-ai"
//   anything else          "main" 750 x 440, placed, not resizable; expanded
// and the mode recorded in CURRENT_MODE. Without window "main" the window
// steps are skipped; the mode and the expanded flag are still recorded.
#include <string>

#include "commands/commands.h"
#include "runtime/app_state.h"
#include "window/launcher_context.h"

namespace window {

// Main thread.
void launcher_action(LauncherContext& context, runtime::AppState& state, const std::string& act);
void set_mode_in_main_proc(LauncherContext& context, runtime::AppState& state, const std::string& mode);

void bind_launcher_actions(commands::CommandRegistry& registry, LauncherContext& context);

}  // namespace window

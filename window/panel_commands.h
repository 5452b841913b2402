#pragma once
// The page commands that steer the launcher panel around dialogs and resets
// (each replies null):
//   set_vanishable_on           VANISHABLE set
//   open_dialog,                VANISHABLE cleared: the panel stays up when
//   set_vanishable_off            the focus goes to a dialog
//   close_dialog                VANISHABLE set, the focus given back to the
//                               front application (cede_control_task on the
//                               pool), CEDE_FOCUS_PENDING cleared
//   block_revert                REVERT_BLOCKED set; "block_revert" sent to
//                               window "main" when it exists
//   unblock_revert              after a wait (Waits::before_unblock, on the
//                               delivering thread) REVERT_BLOCKED cleared;
//                               "unblock_revert" sent likewise
//   pop_to_root_search          unless REVERT_BLOCKED, with window "main": on
//                               the pool, "main" sized 750 x 112 and the
//                               search mod's output cleared; the reply does
//                               not wait for it
// The flag counts nothing: two block_revert and one unblock_revert leave it
// clear.
#include "commands/commands.h"
#include "window/launcher_context.h"

namespace window {

void bind_panel_commands(commands::CommandRegistry& registry, LauncherContext& context);

}  // namespace window

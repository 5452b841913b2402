#pragma once
// The page commands that steer the launcher panel around dialogs and resets
// (each replies null):
//   set_vanishable_on           vanishable set
//   open_dialog,                vanishable cleared: the panel stays up when
//   set_vanishable_off            the focus goes to a dialog
//   close_dialog                vanishable set, the focus given back to the
//                               front application (cede_control_task on the
//                               pool), cede_focus_pending cleared
//   block_revert                revert_blocked set; "block_revert" sent to
//                               window "main" when it exists
//   unblock_revert              after a wait (Waits::before_unblock, on the
//                               delivering thread) revert_blocked cleared;
//                               "unblock_revert" sent likewise
//   pop_to_root_search          unless revert_blocked, with window "main": on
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

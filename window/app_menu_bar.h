#pragma once
// The application menu bar, as the menu model (app_menu.h):
//
//   Vantrel   About Vantrel, ---, Settings... (id "settings", CmdOrCtrl+,),
//             ---, ---, Hide Vantrel, Hide Others, Show All, ---, Quit Vantrel
//   Edit      Undo, Redo, ---, Cut, Copy, Paste, Select All
//   Window    Minimize, Close Window
//
// X11 has no application menu bar: nothing draws the model, and the
// predefined items do nothing here. "Settings..." works through its key on
// the settings and first-run windows (settings_windows.h).
#include "window/menus_context.h"

namespace window {

// Builds the bar and makes it the application's (main thread). The one item
// that can fail to be made is "Settings...": "Failed to create settings menu
// item: <error>", and the bar stays as it was.
void build_app_menu_bar(MenusContext& context);

// The last top-level item titled exactly "Help" removed; off the main
// thread only "Failed to get MainThreadMarker for removing Help menu".
void remove_help_menu(MenusContext& context);

}  // namespace window

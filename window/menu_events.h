#pragma once
// Menu events: the id of the item chosen in the tray menu or the menu bar
// (the settings and first-run windows' Ctrl+comma), delivered to every
// listener of the application. The settings listener is there from the
// install on; handle_menu_event joins with the first tray.
//
// handle_menu_event, by id (lines on standard output):
//   quit           "[Menu] Vantrel shutting down ...", then the quit routine
//   manual         "Opening user manual ...", then the opener
//   twitter        "Opening Vantrel on X/Twitter ...", then the opener
//   discord        "Opening Vantrel Discord community ...", then the opener
//   check_updates  the update check as a background task
//   open_vantrel   nothing during the first run; else the toggle, then
//                  "Opening Vantrel ..."
//   settings       "Opening Vantrel Settings ...", then the settings window
//   other          menu item MenuId("<id, quotes and backslashes escaped>") not handled
//
// The opener can stay until the program it started ends (a desktop may run
// the handler in the foreground), and the update check downloads: both run
// on the pool, so the menus, the shortcuts and the pages go on meanwhile.
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "window/menus_context.h"

namespace window {

void deliver_menu_event(MenusContext& context, const std::string& id);
void handle_menu_event(MenusContext& context, const std::string& id);

// The check, with "Update check completed successfully" or "Update check
// failed: <error>". Blocks: run it on the pool.
void run_update_check_task(MenusContext& context);

// Hands `target` to the system opener and waits for it. Only what
// checked_open_target admits is handed over. Lines on standard error:
//   refused or not started  "OPEN_ERR_B: <why>"
//   exited non-zero         "OPEN_ERR_A: <its standard error, invalid UTF-8 as U+FFFD>"
void open_with_system_opener(const MenusContext& context, std::string_view target);

// "open_external_link" {url}: the opener started, not waited for; null once
// started, else rejected with "Failed to open URL '<url>': <why>".
void open_external_link(commands::CommandRequest request, const commands::args::OpenExternalLink& args,
                        const MenusContext& context);

}  // namespace window

#pragma once
// The file preview the launcher opens for a file row, on the desktop's
// preview panel (platform/preview_panel.h), and the focus return after it:
//
//   closed -> open     show_quicklook_panel: preview_open set, vanishable
//                      cleared, the front application recorded once
//   open -> closed     close_quicklook_panel, or the page's
//                      close_file_preview_and_restore_focus: preview_open
//                      cleared, vanishable set; the recorded application is
//                      activated (and forgotten) only when asked
//
// The recorded application is the first one seen that is not this program;
// later previews do not replace it. Messages go to the context's output:
//   "[preview] QuickLookPanel unavailable"
//   "[preview] bad preview item for <path>"   (no panel, flags unchanged)
//
// Page commands (each replies null):
//   preview_file {path}                  show_quicklook_panel, posted to the
//                                        main thread
//   close_file_preview {restorePrevious?} close_quicklook_panel, posted
//   close_file_preview_and_restore_focus preview_open cleared; with a panel:
//                                        it is ordered out, the recorded
//                                        application activated, vanishable set
#include <string>

#include "commands/commands.h"
#include "sorvane-common/result.h"
#include "window/launcher_context.h"

namespace window {

// "file://" and the percent-encoded absolute path; an empty or relative
// path is no file URL.
sorvane::Result<std::string> file_url(const std::string& path);

// Main thread.
void show_quicklook_panel(LauncherContext& context, const std::string& path);
void close_quicklook_panel(LauncherContext& context, bool restore_previous);
void reactivate_previous_app(LauncherContext& context);

void bind_preview_commands(commands::CommandRegistry& registry, LauncherContext& context);

}  // namespace window

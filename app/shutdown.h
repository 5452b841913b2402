#pragma once
// Quitting from the application's own interface (the program hands it out as
// Services::shutdown): the lifecycle's BeforeQuit steps run, settings.json is
// written from the record in memory, then the event loop is asked to end
// with exit status 0. Nothing else is flushed or stopped; threads end with
// the process.
//
// shutdown_app prints, in order (standard output):
//   "Shutting down Vantrel ..."
//   "Vantrel Settings saved successfully"        when the file was written
//   "Long live the king!"                        unless settings.json could
//                                                not be located
// settings.json that cannot be located prints "Error locating Settings file
// during shutdown. Quitting without saving ..." instead of the last two; a
// write that fails adds "Failed to write settings to disk: <error>" on
// standard error. The exit status is 0 on every path.
//
// The save waits for the settings read lock without limit, so a change being
// made on another thread is waited for and saved. A missing APP_HANDLE or
// settings record stops the program (crash report).
#include "runtime/app_handle_cell.h"
#include "runtime/lifecycle.h"
#include "settings/settings_file.h"

namespace app {

using settings::QuitOptions;

// The BeforeQuit steps run after the first line, so a setting a step
// changes is saved.
void shutdown_app(runtime::Lifecycle& lifecycle, const QuitOptions& options);

}  // namespace app

#pragma once
// Quitting from the application's own interface: settings.json is written
// from the record in memory, then the event loop is asked to end with exit
// status 0. Nothing else is flushed or stopped; threads end with the process.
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
#include <iostream>
#include <ostream>

namespace app {

struct QuitOptions {
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
};

void shutdown_app(const QuitOptions& options = {});

// The part of the quit the first-run page's quit shares: locate settings.json
// and write the record, with the lines above (none but the saved line on
// standard output). Returns whether settings.json was located.
bool save_settings_for_quit(const QuitOptions& options = {});

// Asks the event loop to end with exit status 0.
void exit_application();

}  // namespace app

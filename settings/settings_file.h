#pragma once
// settings.json: where it lies and the one routine that writes it.
//
// Every save point writes through write_settings_file: the text goes to a
// uniquely named temporary file in the same folder, is flushed to disk and
// renamed over settings.json, so a reader (the next start among them) sees
// the old file or the new one, never a truncated mix. Writers are serialised
// by one process-wide mutex, the settings-file lock.
//
// Lock order: the settings lock (APP_SETTINGS) comes before the settings-file
// lock. Nobody waits for APP_SETTINGS while holding the settings-file lock, so
// a save point may take the file lock while it still holds the settings lock
// (save_current_settings does, so that the order of the writes follows the
// order of the changes).
#include <filesystem>
#include <iostream>
#include <ostream>
#include <mutex>
#include <string>
#include <string_view>

#include "application_settings/application_settings.h"
#include "sorvane-common/result.h"

namespace settings {

inline constexpr std::string_view kSettingsFileName = "settings.json";

// settings.json in the application-data folder, or the resolver's error.
sorvane::Result<std::filesystem::path> settings_file_path();

// The settings-file lock, for a save point that reads the file and writes it
// back (the read and the write must not interleave with another writer).
std::unique_lock<std::mutex> lock_settings_file();

// Replaces the whole content of `path` with `text` (mode 0600: the settings
// are the user's own). The first form takes the settings-file lock; the
// second expects the caller to hold it.
sorvane::Result<void> write_settings_file(const std::filesystem::path& path, std::string_view text);
sorvane::Result<void> write_settings_file(const std::unique_lock<std::mutex>& held, const std::filesystem::path& path,
                                          std::string_view text);

// What a save of the settings record came to.
enum class SaveOutcome {
  Saved,
  NotInitialized,  // the record was never stored
  Busy,            // the settings lock was not obtained in time
  SerializeFailed,
  WriteFailed,
};

struct SaveResult {
  SaveOutcome outcome = SaveOutcome::Saved;
  std::string error;  // the failure's text (serialisation, write)
  bool saved() const { return outcome == SaveOutcome::Saved; }
};

// Writes the record of `cell` to `path`: takes the settings read lock
// (waiting as `wait` says), turns the record into the settings.json text,
// takes the settings-file lock, releases the read lock and writes.
SaveResult save_current_settings(const std::filesystem::path& path, application_settings::SettingsCell::Wait wait,
                                 application_settings::SettingsCell& cell);

// The quit's save: locate settings.json and write the record (waiting for
// the settings read lock without limit). Prints "Vantrel Settings saved
// successfully" on `out` when written; "Error locating Settings file during
// shutdown. Quitting without saving ..." on `out` when settings.json cannot
// be located; "Failed to write settings to disk: <error>" on `err` when the
// write fails. A record never stored stops the program. Returns whether
// settings.json was located.
struct QuitOptions {
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
  application_settings::SettingsCell* cell = nullptr;  // the record saved; required
};
bool save_settings_for_quit(const QuitOptions& options);

}  // namespace settings

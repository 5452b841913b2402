#pragma once
// The save point of the settings window, and the settings snapshot.
//
// Setting changes stay in memory (APP_SETTINGS); settings.json is rewritten
// whole only at the save points. The settings window's own is
// save_settings_file, run when that window loses focus or is destroyed:
//
//   settings.json cannot be located   "Failed to locate settings file" (stderr)
//   settings lock busy past the limit nothing written, nothing printed
//   the record cannot become text     "Failed to serialize settings" (stderr)
//   the file cannot be written        "Failed to write settings to disk" (stderr)
//   written                           "Vantrel Settings saved successfully" (stdout)
#include <atomic>
#include <chrono>
#include <iostream>
#include <ostream>

#include "application_settings/application_settings.h"
#include "platform/shell/events.h"
#include "sorvane-common/result.h"

namespace settings {

struct SaveSettingsOptions {
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
  // How long a save waits for the settings read lock after its first try.
  std::chrono::milliseconds lock_limit{2000};
  // Required: the settings saved (the program's Services' settings).
  application_settings::SettingsCell* cell = nullptr;
  // The chord machinery's switch the settings page turns off while it
  // records a shortcut (the shortcut handler's); required by the window
  // events, which turn it back on when the window goes.
  std::atomic<bool>* chords_disengaged = nullptr;
};

void save_settings_file(const SaveSettingsOptions& options);

// Every window event of the window "settings": focus lost saves; destroyed
// saves and clears chords_disengaged; a close request switches the
// application back to the accessory policy (the close goes on). Other events
// are ignored.
void on_settings_window_event(const platform::shell::WindowEvent& event, const SaveSettingsOptions& options);

// A complete, independent copy of the settings record: one immediate try of
// the read lock, then a wait without limit.
sorvane::Result<application_settings::ApplicationSettings, application_settings::SettingsAccessError> settings_snapshot(
    application_settings::SettingsCell& cell);

}  // namespace settings

/*
 * Turns events of the settings window into saves of the cell's record and reports each outcome on
 * the streams given in the options. A failed save is not passed back to the caller, so event
 * handling carries on after it. The exception is a record that was never stored, which stops the
 * program.
 */
#include "settings/settings_save_points.h"

#include "runtime/activation_policy.h"
#include "runtime/cells.h"
#include "runtime/required.h"
#include "settings/settings_file.h"
#include "platform/program_stop.h"

namespace settings {

void save_settings_file(const SaveSettingsOptions& options) {
  auto path = settings_file_path();
  if (!path) {
    *options.err << "Failed to locate settings file" << std::endl;
    return;
  }
  // A timed try succeeds at once when the lock is free, so the first try and
  // the wait are one call.
  const auto saved = save_current_settings(*path, options.lock_limit, runtime::required(options.cell, "cell"));
  switch (saved.outcome) {
    case SaveOutcome::Saved: *options.out << "Vantrel Settings saved successfully" << std::endl; break;
    case SaveOutcome::Busy:
      // The next save point writes the change.
      break;
    case SaveOutcome::NotInitialized: platform::stop_program(saved.error);
    case SaveOutcome::SerializeFailed: *options.err << "Failed to serialize settings" << std::endl; break;
    case SaveOutcome::WriteFailed: *options.err << "Failed to write settings to disk" << std::endl; break;
  }
}

void on_settings_window_event(const platform::shell::WindowEvent& event, const SaveSettingsOptions& options) {
  using Kind = platform::shell::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::Unfocused: save_settings_file(options); break;
    case Kind::Destroyed:
      save_settings_file(options);
      // The switch is cleared after the save whatever its outcome, so a busy lock or a failed
      // write cannot leave it set. The save may delay this by up to lock_limit.
      runtime::required(options.chords_disengaged, "chords_disengaged").store(false);
      break;
    // Nothing is saved at this point; if the window is then destroyed, that event does it.
    case Kind::CloseRequested: runtime::set_activation_policy("accessory", *options.out); break;
    default: break;
  }
}

sorvane::Result<application_settings::ApplicationSettings, application_settings::SettingsAccessError> settings_snapshot(
    application_settings::SettingsCell& cell) {
  return cell.snapshot(std::nullopt);
}

}  // namespace settings

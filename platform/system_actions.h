#pragma once
// The system actions of the launcher's built-in items, run on this desktop.
//
// An action arrives as the shell line the launcher describes it with. Lines
// with a meaning here run their equivalent, without a shell:
//
//   "pmset sleepnow"                      systemctl suspend
//   the System Events restart line        systemctl reboot
//   the System Events shut down line      systemctl poweroff
//   the System Events lock keystroke      loginctl lock-session
//   the ScreenSaverEngine line            xdg-screensaver activate
//   the Finder empty trash line           gio trash --empty
//   "osascript -e 'set volume output muted true|false'"
//                                         pactl set-sink-mute @DEFAULT_SINK@ 1|0
//   "osascript -e 'set volume output volume N'"
//                                         pactl set-sink-volume @DEFAULT_SINK@ N%
//
// Every other line runs through `sh -c` as it is: its program runs when it is
// on PATH, and a missing program ends the shell with status 127. Folders and
// addresses are opened through the desktop's opener, never a PATH `open`.
//
// Settings panels open in the desktop's own settings program
// (platform/settings_panel.h). It is started and not waited for: a first
// gnome-control-center or systemsettings stays running until its window is
// closed, and a second one hands the panel to the first and ends.
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"
#include "platform/removable_mounts.h"
#include "platform/screen_recording.h"
#include "platform/settings_panel.h"
#include "sorvane-common/result.h"

namespace platform {

// The equivalent of a line that has a meaning here, or none.
std::optional<Command> system_action_equivalent(std::string_view line);

class SystemActions {
 public:
  virtual ~SystemActions() = default;
  // Runs the line (its equivalent, else `sh -c` with the line) with the
  // standard streams inherited and waits: the end status, or the error when
  // nothing could be started.
  virtual sorvane::Result<ExitStatus> run_line(std::string_view line) = 0;
  // Opens a folder, file or address with the desktop's opener; does not wait.
  virtual sorvane::Result<void> open(std::string_view target) = 0;
  // Opens the settings panel on this desktop; the error kNoSettingsPanel
  // when the desktop has no program for it, or the start's error.
  virtual sorvane::Result<void> open_settings_panel(const SettingsPanel& panel) = 0;
  // Switches the desktop between dark and light (platform/preferences.h):
  // the new style, "Dark" or "Light".
  virtual sorvane::Result<std::string> toggle_dark_mode() = 0;
  // Ejects every removable disk (platform/removable_mounts.h).
  virtual EjectReport eject_disks() = 0;
  // Starts a screen recording, or stops the running one
  // (platform/screen_recording.h).
  virtual sorvane::Result<RecordingChange> toggle_screen_recording() = 0;
};

inline constexpr std::string_view kNoSettingsPanel = "no settings panel on this desktop";

// The desktop's runner.
SystemActions& desktop_system_actions();

}  // namespace platform

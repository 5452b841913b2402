#pragma once
// The desktop's own settings program, opened at one panel.
//
// Which program runs follows the desktop named in XDG_CURRENT_DESKTOP (a
// colon-separated list, "ubuntu:GNOME"):
//
//   a component GNOME, GNOME-<variant> or Unity   gnome-control-center <panel>
//   a component KDE                               systemsettings <module>
//                                                 (systemsettings5 on older
//                                                 Plasma)
//   anything else, or unset                       nothing
//
// and only when that program is on PATH: a GNOME session without
// gnome-control-center opens nothing rather than another desktop's program,
// which refuses to run outside its own session or shows the wrong settings.
// A topic may name a program of its own for a desktop instead (the keyring's
// manager, a disk-usage viewer), started without arguments.
#include <optional>
#include <string_view>

#include "platform/process.h"

namespace platform {

enum class DesktopFamily { Gnome, Kde, Other };

DesktopFamily desktop_family(std::string_view xdg_current_desktop);
// The family of the running session, from XDG_CURRENT_DESKTOP.
DesktopFamily current_desktop_family();

// What opens a topic on one family: the settings program's panel (module),
// or a program of its own; both empty: the family has nothing for it.
struct PanelOpener {
  std::string_view panel = {};
  std::string_view program = {};
};

struct SettingsPanel {
  PanelOpener gnome;
  PanelOpener kde;
};

// The command that opens the panel on that family, when its program is on
// PATH; none otherwise.
std::optional<Command> settings_panel_command(const SettingsPanel& panel, DesktopFamily family);

// True when `program` (a bare name) is an executable file on PATH.
bool program_on_path(std::string_view program);

}  // namespace platform

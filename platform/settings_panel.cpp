/*
 * Turns a topic's entry and the session's desktop family into the command that opens it. The
 * family comes from the first known component of the desktop list, and a command is given only if
 * its program is found on PATH. No command can therefore mean an unknown desktop, a topic without
 * an entry or a program that is not installed. Nothing is started here.
 */
#include "platform/settings_panel.h"

#include <glib.h>

#include <cstdlib>
#include <string>

#include "platform/gobject_ptr.h"

namespace platform {

DesktopFamily desktop_family(std::string_view desktops) {
  // The first component that names a known desktop decides.
  while (!desktops.empty()) {
    const auto colon = desktops.find(':');
    // Without a colon left, substr takes the whole rest, which is the last component.
    const std::string_view one = desktops.substr(0, colon);
    if (one == "GNOME" || one.starts_with("GNOME-") || one == "Unity") return DesktopFamily::Gnome;
    if (one == "KDE") return DesktopFamily::Kde;
    if (colon == std::string_view::npos) break;
    desktops.remove_prefix(colon + 1);
  }
  return DesktopFamily::Other;
}

DesktopFamily current_desktop_family() {
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  return desktop_family(desktops ? desktops : "");
}

bool program_on_path(std::string_view program) {
  if (program.empty() || program.find('/') != std::string_view::npos) return false;
  GMemory<gchar> found(g_find_program_in_path(std::string(program).c_str()));
  return found != nullptr;
}

std::optional<Command> settings_panel_command(const SettingsPanel& panel, DesktopFamily family) {
  if (family == DesktopFamily::Other) return std::nullopt;
  const PanelOpener& opener = family == DesktopFamily::Gnome ? panel.gnome : panel.kde;
  if (!opener.program.empty()) {
    // A topic's own program wins over its panel, and the panel is not tried when that program is
    // missing.
    if (!program_on_path(opener.program)) return std::nullopt;
    return Command{std::string(opener.program)};
  }
  if (opener.panel.empty()) return std::nullopt;
  if (family == DesktopFamily::Gnome) {
    if (!program_on_path("gnome-control-center")) return std::nullopt;
    return Command{"gnome-control-center", {std::string(opener.panel)}};
  }
  for (std::string_view program : {"systemsettings", "systemsettings5"})
    if (program_on_path(program)) return Command{std::string(program), {std::string(opener.panel)}};
  return std::nullopt;
}

}  // namespace platform

/*
 * Maps a settings row's name to its openers through a constant table, and words the notice for a
 * row that nothing opens. In the table's rows the first opener is GNOME's and the second KDE's. A
 * caller looks the row up first and falls back to the notice when it gets null or the opener
 * fails.
 */
#include "builtins/settings_panes.h"

namespace builtins {
namespace {

using platform::PanelOpener;
using platform::SettingsPanel;

constexpr PanelOpener panel(std::string_view name) { return PanelOpener{.panel = name}; }
constexpr PanelOpener program(std::string_view name) { return PanelOpener{.program = name}; }
// Marks a desktop without a counterpart. The row still has an entry, so its lookup gives a panel
// and not null.
constexpr PanelOpener kNone{};

// The name is a view and does not own its text; the string literals in the table last as long as
// the program.
struct PaneRow {
  std::string_view name;
  SettingsPanel panel;
};

// GNOME's panels as gnome-control-center names them since GNOME 42 (its
// "Appearance" is the panel "background"); KDE's as Plasma's modules.
constexpr PaneRow kRows[] = {
    {"Displays", {panel("display"), panel("kcm_kscreen")}},
    {"Security & Privacy", {panel("applications"), kNone}},
    {"Battery", {panel("power"), panel("kcm_powerdevilprofilesconfig")}},
    {"Appearance", {panel("background"), panel("kcm_lookandfeel")}},
    {"Storage", {program("baobab"), program("filelight")}},
    {"Login Items", {kNone, panel("kcm_autostart")}},
    {"Wifi", {panel("wifi"), panel("kcm_networkmanagement")}},
    {"Keyboard", {panel("keyboard"), panel("kcm_keyboard")}},
    {"Notifications", {panel("notifications"), panel("kcm_notifications")}},
    {"Passwords", {program("seahorse"), program("kwalletmanager5")}},
    {"Touch ID & Password", {panel("user-accounts"), panel("kcm_users")}},
    {"Bluetooth", {panel("bluetooth"), panel("kcm_bluetooth")}},
    {"Mouse", {panel("mouse"), panel("kcm_mouse")}},
    {"Trackpad", {panel("mouse"), panel("kcm_touchpad")}},
    {"Accessibility", {panel("universal-access"), panel("kcm_access")}},
    {"Wallpaper", {panel("background"), kNone}},
    {"Sound Settings", {panel("sound"), panel("kcm_pulseaudio")}},
};

}  // namespace

// Compares names exactly, case included: "Wifi" is found, "WiFi" gives null. The pointer leads
// into the static table, so it stays valid and the caller must not free it.
const SettingsPanel* settings_panel_of(std::string_view row_name) {
  for (const PaneRow& row : kRows)
    if (row.name == row_name) return &row.panel;
  return nullptr;
}

std::string no_settings_panel_notice(std::string_view row_name) {
  return "No settings panel for " + std::string(row_name) + " on this desktop";
}

}  // namespace builtins

#pragma once
// The settings rows' panels on this desktop: for each row (by name) the
// panel of GNOME's and KDE's settings program, or a program of the desktop's
// own where the topic lives outside them (the keyring's passwords, disk
// usage). An empty opener: that desktop has nothing for the row, and running
// it says so.
#include <string>
#include <string_view>

#include "platform/settings_panel.h"

namespace builtins {

// The row's panels; none for a name without a settings topic.
const platform::SettingsPanel* settings_panel_of(std::string_view row_name);

// The notice for a row that nothing opens here:
// "No settings panel for Bluetooth on this desktop".
std::string no_settings_panel_notice(std::string_view row_name);

}  // namespace builtins

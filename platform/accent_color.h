#pragma once
// The desktop's accent colour, as "#RRGGBB".
//
// Asked first of the XDG Settings portal (org.freedesktop.portal.Settings,
// namespace "org.freedesktop.appearance", key "accent-color": three doubles
// from 0 to 1; a value outside that range means the user chose none). A
// desktop whose portal has no such key, or no portal at all, gives the GTK
// theme's selected-background colour ("theme_selected_bg_color"), the colour
// its own selections are drawn in. The portal is asked on the calling
// thread with a time limit; the theme is read on the main loop.
#include <optional>
#include <string>

#include <gio/gio.h>

#include "sorvane-common/result.h"

namespace platform {

// "#RRGGBB" of three channels from 0 to 1 (rounded); none when a channel is
// outside that range or not a number.
std::optional<std::string> hex_colour(double red, double green, double blue);

// The portal's accent colour on `bus`; none when the portal does not answer
// or offers none.
std::optional<std::string> portal_accent_color(GDBusConnection* bus);

// The GTK theme's selected-background colour; an error without a display.
sorvane::Result<std::string> theme_selection_color();

// The portal's colour on the session bus, else the theme's.
sorvane::Result<std::string> desktop_accent_color();

}  // namespace platform

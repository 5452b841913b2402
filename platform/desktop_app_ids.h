#pragma once
// The installed applications' desktop-file ids by their names: the entries
// of the window-to-application map (platform/window_apps.h), read by the one
// desktop-entry reader. Safe off the main thread.
#include <map>
#include <string>

namespace platform {

// Name in the user's locale -> desktop-file id ("org.gnome.Calculator.desktop");
// for a name that two entries share, the first in folder order. Entries
// hidden from menus count too: a program can be in front without being in a
// menu.
std::map<std::string, std::string> desktop_app_ids_by_name();

}  // namespace platform

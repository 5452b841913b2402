#pragma once
// The installed applications' desktop-file ids by their names (the Name of
// each desktop entry, as GIO lists them). Safe off the main thread.
#include <map>
#include <string>

namespace platform {

// Name -> desktop-file id ("org.gnome.Calculator.desktop"); for a name that
// two entries share, the first GIO lists. Entries hidden from menus count
// too: a program can be in front without being in a menu.
std::map<std::string, std::string> desktop_app_ids_by_name();

}  // namespace platform

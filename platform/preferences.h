#pragma once
// The user's desktop preferences that the settings take their defaults from.
//
//   user_locale()      the locale of messages as language_REGION ("en_US",
//                      "zh-Hans_CN"): LC_ALL, else LC_MESSAGES, else LANG (an
//                      empty variable counts as unset), cut before the first
//                      "." or "@"; "C" and "POSIX" (no locale chosen) and an
//                      unset environment give the empty text.
//   interface_style()  the desktop's colour scheme as an interface style:
//                      "Dark" when the desktop prefers dark, "Light" for any
//                      other scheme; an error when it cannot be asked. Asked
//                      with `gsettings get org.gnome.desktop.interface
//                      color-scheme`, which prints 'prefer-dark', 'prefer-light'
//                      or 'default'.
//   toggle_interface_style()
//                      switches that scheme: 'prefer-dark' becomes 'default'
//                      (light), any other becomes 'prefer-dark'; gives the
//                      new style, "Dark" or "Light". Set with `gsettings set`,
//                      so the desktop and every program that follows the key
//                      change with it.

#include <string>

#include "sorvane-common/result.h"

namespace platform {

std::string user_locale();

sorvane::Result<std::string> interface_style();

sorvane::Result<std::string> toggle_interface_style();

}  // namespace platform

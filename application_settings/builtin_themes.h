#pragma once
// The two themes the program carries: light (id "0") and dark (id "1"). They
// are the defaults of the settings lightTheme and darkTheme and the theme of
// a realm without one of its own. Each is made once, on first use (safe when
// several threads ask at once), and never changes; callers copy it.

#include "application_settings/custom_theme.h"

namespace application_settings {

const CustomTheme& default_light_theme();
const CustomTheme& default_dark_theme();

}  // namespace application_settings

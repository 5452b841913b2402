#pragma once
// The system-dependent defaults of the settings: the locale (setting
// `locale`), whether the appearance is dark (`darkMode`, `currentTheme`) and
// the default conversion currency of the locale's region
// (`defaultConvertCurrency`). Each probe runs on the calling thread and keeps
// no state.

#include <string>
#include <string_view>

#include "sorvane-common/result.h"

namespace application_settings {

enum class Appearance { Light, Dark };

// The user's locale, a language and a region joined by "_" ("en_US"), or the
// empty text.
std::string read_system_locale();

// Dark or light; every failure means light.
Appearance read_system_appearance();

// The appearance an interface style names: dark when the style, trimmed of
// white space, is "dark" in any letter case; light otherwise and on failure.
Appearance appearance_from_style(const sorvane::Result<std::string>& style);

// The currency of the locale's region: the region is the text after the
// first "_" up to the next "_"; it must be two upper-case letters of the
// table, else "USD".
std::string_view default_currency_for_locale(std::string_view locale);

}  // namespace application_settings

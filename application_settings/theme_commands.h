#pragma once
// The theme page commands (bound by install_themes, themes.h). All run on the
// main thread.
//
//   create_custom_theme {form}      saves a theme file from the editor's form;
//                                   {"success": true, "theme": <as written>}
//   load_custom_themes {}           {"success": true, "themes": [...]}: every
//                                   valid theme file, unsorted
//   load_one_custom_theme {id}      find_custom_theme's answer: {"success":
//                                   true, "theme": ...} or the error reply
//   get_image_blob {imagePath}      an image file as Base64 without padding,
//                                   or null
//   save_appearance_settings {themeId}
//                                   currentTheme and darkMode; null
//   update_current_custom_theme_in_main_proc {theme}
//                                   lightTheme (appearance exactly "light")
//                                   or darkTheme; null
//   edit_custom_theme {theme}       the editor opened in the launcher page,
//                                   the launcher placed and shown; null
//
// The settings changes are in memory only (the save points write the file)
// and send no event. A settings lock not had within its wait drops the
// change; the reply is still null.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/services.h"

namespace application_settings {

// What create_custom_theme sends to window "settings" after a theme file is
// written: "renderer-action" with this act (data null).
inline constexpr const char* kSettingsWindow = "settings";
inline constexpr const char* kThemesChanged = "themes-changed";

struct ThemeCommandOptions {
  std::chrono::milliseconds appearance_wait{5000};  // save_appearance_settings
  std::chrono::milliseconds theme_wait{1000};       // update_current_custom_theme_in_main_proc
  std::size_t image_cap = 20u << 20;                // get_image_blob: larger files give null
};

void bind_theme_commands(runtime::Services& services, const ThemeCommandOptions& options = {});

// The bodies that need no request, for their tests.
nlohmann::json create_custom_theme(const nlohmann::json& form);
nlohmann::json load_custom_themes();
std::optional<std::string> image_blob(const std::string& path, std::size_t cap);

}  // namespace application_settings

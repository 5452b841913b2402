#pragma once
// The names a saved theme gets from the name the user typed.
//
//   display name  the trimmed name split at runs of white space, each word
//                 with its first character in upper case and the others in
//                 lower case (full case mapping: one character may become
//                 several), joined with one space: "  my DARK   theme " ->
//                 "My Dark Theme".
//   slug          the display name in lower case with every space and every
//                 "/" replaced by "_", so the file lies directly in the
//                 themes folder: "my_dark_theme" (file my_dark_theme.json).
//
// White space is Unicode's White_Space; case mapping is the root locale's.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace application_settings {

// The editor's limit on a name, in characters.
inline constexpr std::size_t kMaxThemeNameLength = 64;

struct ThemeNames {
  std::string display;
  std::string slug;
};

// Whether `name` can name a theme: valid UTF-8, not blank once trimmed, at
// most kMaxThemeNameLength characters, and without control characters (a
// NUL would cut the file name short at the system call).
bool usable_theme_name(std::string_view name);

// Whether the trimmed name is "default" in any letter case (the built-in
// themes' file name).
bool is_reserved_theme_name(std::string_view name);

ThemeNames theme_names(std::string_view name);

// Full lower-case mapping (root locale) of UTF-8 text.
std::string lower_case(std::string_view text);

}  // namespace application_settings

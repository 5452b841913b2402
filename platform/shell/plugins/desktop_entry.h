#pragma once
// XDG desktop entries written for the user: the folders they live in and the
// quoting of an Exec line.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "sorvane-common/result.h"

namespace platform::shell::plugins {

// $XDG_CONFIG_HOME when absolute, else <home>/.config.
sorvane::Result<std::filesystem::path> xdg_config_home();
// $XDG_DATA_HOME when absolute, else <home>/.local/share.
sorvane::Result<std::filesystem::path> xdg_data_home();

// The running program's own path (/proc/self/exe).
sorvane::Result<std::filesystem::path> current_program();

// One Exec argument, quoted as a desktop entry wants it: inside double quotes
// '"', '`', '$' and '\' get a backslash; then, because the whole value is a
// string value, every backslash is doubled. A '%' is written "%%" outside
// the quotes, since field codes are not expanded inside them: "100%" is
// "100"%%. Arguments with a line break or another control character are
// refused.
sorvane::Result<std::string> quote_exec_argument(std::string_view argument);

// The Exec value: the program and its arguments, each quoted; `field_codes`
// (such as "%u") are appended unquoted. A program whose path holds '%' is
// started through "env".
sorvane::Result<std::string> exec_line(const std::filesystem::path& program, const std::vector<std::string>& args,
                                       std::string_view field_codes = {});

}  // namespace platform::shell::plugins

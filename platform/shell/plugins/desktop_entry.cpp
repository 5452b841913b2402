#include "platform/shell/plugins/desktop_entry.h"

#include <cstdlib>
#include <system_error>

#include "platform/paths.h"

namespace platform::shell::plugins {
namespace {

sorvane::Result<std::filesystem::path> xdg_folder(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return std::filesystem::path(value);
  auto home = platform::paths().home_dir();
  if (!home) return home.take_err();
  return *home / fallback;
}

}  // namespace

sorvane::Result<std::filesystem::path> xdg_config_home() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }

sorvane::Result<std::filesystem::path> xdg_data_home() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }

sorvane::Result<std::filesystem::path> current_program() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return sorvane::err("cannot find the running program: " + error.message());
  return path;
}

sorvane::Result<std::string> quote_exec_argument(std::string_view argument) {
  // Field codes, "%%" among them, must stay outside quotes: each '%' ends
  // the quoted part, is written "%%", and the rest is quoted again
  // ("100%" is "100"%%). Launchers join the parts into one argument, as a
  // shell does.
  std::string quoted;
  bool open = false;
  for (char c : argument) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return sorvane::err("a desktop entry cannot start an argument with a control character");
    }
    if (c == '%') {
      if (open) quoted += '"';
      open = false;
      quoted += "%%";
      continue;
    }
    if (!open) quoted += '"';
    open = true;
    switch (c) {
      case '"':
      case '`':
      case '$':
        quoted += '\\';
        quoted += c;
        break;
      case '\\':
        quoted += "\\\\\\\\";  // escaped for the argument, then for the string value
        break;
      default: quoted += c;
    }
  }
  if (open) quoted += '"';
  if (argument.empty()) quoted = "\"\"";
  return quoted;
}

sorvane::Result<std::string> exec_line(const std::filesystem::path& program, const std::vector<std::string>& args,
                                       std::string_view field_codes) {
  auto line = quote_exec_argument(program.string());
  if (!line) return line;
  // GLib checks that the first word names an existing program before it
  // turns "%%" back into '%', so it refuses a program whose path holds '%':
  // such a program is started through env.
  if (program.string().find('%') != std::string::npos) *line = "env " + *line;
  for (const auto& arg : args) {
    auto quoted = quote_exec_argument(arg);
    if (!quoted) return quoted;
    *line += ' ' + *quoted;
  }
  if (!field_codes.empty()) *line += ' ' + std::string(field_codes);
  return line;
}

}  // namespace platform::shell::plugins

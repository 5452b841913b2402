/*
 * Reads the user's locale from the environment, and reads or flips the desktop's colour scheme by
 * running gsettings as a child process. Both style functions go through run_gsettings, which turns
 * a timeout or an unsuccessful exit into an error, so their callers get either a style or a
 * reason.
 */
#include "platform/preferences.h"

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace platform {
namespace {

// The desktop answers at once; a hung settings daemon must not hold up the
// caller (the start-up thread) for long.
constexpr std::chrono::milliseconds kAskLimit{3000};

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\f\v";
  const auto begin = s.find_first_not_of(ws);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(ws) - begin + 1);
}

}  // namespace

std::string user_locale() {
  std::string_view value;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      value = v;
      break;
    }
  }
  // Without a separator find_first_of gives npos and the whole value stays. The cut comes before
  // the comparison, so "C.UTF-8" becomes "C" and then the empty text.
  value = value.substr(0, value.find_first_of(".@"));
  if (value == "C" || value == "POSIX") return {};
  return std::string(value);
}

namespace {

sorvane::Result<std::string> run_gsettings(std::vector<std::string> args) {
  Command command{.program = "gsettings", .args = std::move(args)};
  SORVANE_ASSIGN_OR_RETURN(auto output, run_program(command, RunOptions{.time_limit = kAskLimit}));
  if (output.timed_out) return sorvane::err(std::string("gsettings did not answer in time"));
  if (!output.status.success()) {
    return sorvane::err("gsettings ended with " + output.status.describe());
  }
  return std::move(output.out);
}

}  // namespace

sorvane::Result<std::string> interface_style() {
  SORVANE_ASSIGN_OR_RETURN(auto out, run_gsettings({"get", "org.gnome.desktop.interface", "color-scheme"}));
  // The printed value carries its own quotes and ends in a newline: trimming removes the newline,
  // while the quotes are part of the comparison.
  return std::string(trim(out) == "'prefer-dark'" ? "Dark" : "Light");
}

sorvane::Result<std::string> toggle_interface_style() {
  // A failed reading returns here, before anything is set.
  SORVANE_ASSIGN_OR_RETURN(auto style, interface_style());
  const bool to_dark = style != "Dark";
  SORVANE_TRY(
      run_gsettings({"set", "org.gnome.desktop.interface", "color-scheme", to_dark ? "prefer-dark" : "default"}));
  return std::string(to_dark ? "Dark" : "Light");
}

}  // namespace platform

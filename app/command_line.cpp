#include "app/command_line.h"

#include "config/version.h"

namespace app {

CommandLine parse_command_line(std::span<const char* const> args) {
  CommandLine line;
  for (std::string_view arg : args) {
    if (arg == "--help" || arg == "-h") {
      line.help = true;
    } else if (arg == "--version") {
      line.version = true;
    } else if (arg == "-v" || arg == "--verbose") {
      line.verbose = true;
    } else if (arg == "--automation") {
      line.automation = true;
    } else if (arg == "--toggle" || arg == "--autostart") {
      // Handed over as they stand; the running instance toggles.
    } else if (arg.starts_with("-") && line.unknown.empty()) {
      line.unknown = arg;
    }
  }
  return line;
}

std::string usage_text() {
  return "Usage: vantrel [--toggle] [-v] [vantrel://<link>]\n"
         "       vantrel --help | --version\n"
         "\n"
         "Starts Vantrel, the keyboard launcher. While it runs, starting it again shows\n"
         "or hides the launcher: bind \"vantrel --toggle\" to a key in the desktop's\n"
         "keyboard settings to open it from anywhere.\n"
         "\n"
         "  --toggle      show or hide the launcher (starts Vantrel when it is not running)\n"
         "  -v, --verbose write every log line (the same as VANTREL_LOG=debug)\n"
         "  --help        this text\n"
         "  --version     the version\n"
         "\n"
         "VANTREL_LOG=error|warning|info|debug sets how much is written to the terminal;\n"
         "the default is warning. VANTREL_START_TIMES=1 prints the milliseconds of each\n"
         "step of the start on one line once it is over.\n";
}

std::string version_text() { return "vantrel " + std::string(config::app_version()) + "\n"; }

}  // namespace app

#pragma once
// The program's command line.
//
//   vantrel [--toggle] [-v|--verbose] [<url>...]
//   vantrel --help | --version
//
// A start while Vantrel runs hands its arguments to the running instance,
// which shows or hides the launcher (and opens the links among them); the
// first start opens the program. "--toggle" names that on purpose, for a
// key binding in the desktop's settings. "--autostart" (the login entry's)
// and "--automation" (the test driver's) are taken as well; any other
// argument that starts with "-" is refused with the usage (status 2).
#include <span>
#include <string>
#include <string_view>

namespace app {

struct CommandLine {
  bool help = false;
  bool version = false;
  bool verbose = false;
  bool automation = false;
  std::string unknown;  // the first refused option
};

CommandLine parse_command_line(std::span<const char* const> args);

// The text of --help.
std::string usage_text();

// The line of --version: "vantrel <version>".
std::string version_text();

}  // namespace app

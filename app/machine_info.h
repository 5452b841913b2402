#pragma once
// The machine information printed at start: four lines from one fixed shell
// line (no outside text enters it), read into a JSON object.
//
//   line 1  "model_name"   the DMI product name
//   line 2  "os_version"   VERSION_ID of the os-release data
//   line 3  "processor"    the first CPU's model name
//   line 4  "memory"       MemTotal in whole GiB (rounded down)
//   "os_name" is the release's marketing name, which this system has none
//   of: always null.
// A missing or empty line gives null.
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "sorvane-common/result.h"

namespace app {

// The fixed command line run with "sh" "-c".
extern const char* const kMachineInfoCommand;

// The JSON object from the shell's output (split at line breaks, a carriage
// return before one dropped).
nlohmann::json machine_info_from_output(std::string_view output);

// Runs the line. A shell that cannot start prints "ERR failed to get Mac info
// -- <error>" on `out` and gives {"success": false, "message": <error>};
// output that is not UTF-8 stops the program ("GET_MAC_INFO_FAILED").
nlohmann::json collect_machine_info(std::ostream& out = std::cout);
nlohmann::json machine_info_from_run(const sorvane::Result<platform::Output>& run, std::ostream& out);

// The system version for MACOS_VERSION: VERSION_ID of /etc/os-release (else
// /usr/lib/os-release), unquoted and trimmed; "unknown" when neither file
// gives one.
std::string system_version();
std::string system_version_from(std::string_view os_release);

}  // namespace app

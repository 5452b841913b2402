#pragma once
// Starting an installed application by its desktop-entry id (the entry's
// file name without ".desktop", as application scans and triggers name it)
// through GIO, without waiting for it to come up: GIO reads the entry, fills
// its Exec line's field codes with the addresses, runs it in a terminal for
// Terminal=true, and starts the program without a shell.
//
// An id or address beginning with "-" is refused before anything runs (the
// program would read it as an option), as is an id holding "/" or NUL. A
// failure carries GIO's message ("Failed to execute child process ...")
// or says that no entry has the id.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sorvane-common/result.h"

namespace platform {

inline constexpr std::string_view kDesktopFileSuffix = ".desktop";

// `env` is set in the started program's environment on top of ours.
sorvane::Result<void> launch_application(std::string_view id,
                                         const std::vector<std::pair<std::string, std::string>>& env = {});

// The same, with addresses (URIs, or absolute paths that go as file URIs)
// the application opens.
sorvane::Result<void> launch_application_with(std::string_view id, const std::vector<std::string>& addresses,
                                              const std::vector<std::pair<std::string, std::string>>& env = {});

}  // namespace platform

#pragma once
// Starting an installed application by its desktop-entry id (the entry's
// file name without ".desktop", as application scans and triggers name it),
// through gtk-launch, without waiting for it to come up.
//
// The id and the addresses handed to the application are arguments of
// gtk-launch: one beginning with "-" would be read as an option and is
// refused before anything runs. Whether the entry exists is gtk-launch's to
// find out; this only reports a start that failed.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sorvane-common/result.h"

namespace platform {

inline constexpr const char* kLauncherProgram = "gtk-launch";

// `env` is set in the launcher's environment on top of ours.
sorvane::Result<void> launch_application(std::string_view id,
                                         const std::vector<std::pair<std::string, std::string>>& env = {});

// The same, with addresses (URIs or paths) the application opens.
sorvane::Result<void> launch_application_with(std::string_view id, const std::vector<std::string>& addresses,
                                              const std::vector<std::pair<std::string, std::string>>& env = {});

}  // namespace platform

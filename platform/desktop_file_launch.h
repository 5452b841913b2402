#pragma once
// Starting the application of a desktop-entry file (a path ending in
// ".desktop") with files or one address, through GIO, without waiting for
// it. The entry's Exec line decides how the targets are passed (%f, %F, %u,
// %U); nothing goes through a shell.
#include <string>
#include <vector>

#include "sorvane-common/result.h"

namespace platform {

// `files` are paths.
sorvane::Result<void> launch_desktop_file_with_files(const std::string& desktop_file,
                                                     const std::vector<std::string>& files);

// `address` is passed on as it is (a URL, or any text).
sorvane::Result<void> launch_desktop_file_with_address(const std::string& desktop_file, const std::string& address);

}  // namespace platform

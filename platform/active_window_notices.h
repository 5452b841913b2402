#pragma once
// Notices of the front application changing, as lines on a pipe.
//
// On X11 the window manager keeps the front window in the root window's
// _NET_ACTIVE_WINDOW. A watcher thread listens for that property changing
// and, each time the front application differs from the last one it wrote,
// writes the line
//
//   affectedASN="<name>"
//
// where <name> is the Name of the window's desktop entry (found by the rules
// of platform/window_apps.h), else its WM_CLASS class. A name
// holding a double quote or a line break has them replaced by blanks, so
// every notice stays one line with one quoted value. The current front
// application is written once at start.
//
// The watcher ends when the reading end is closed (noticed at the next
// change) or when the display goes away; it closes its end then, so the
// reader sees the end of the stream.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "platform/window_apps.h"
#include "sorvane-common/result.h"

namespace platform {

// The Name of the desktop entry for a window of WM_CLASS (instance,
// app_class) among the entries of `dirs` (platform/window_apps.h's rules:
// StartupWMClass, then the desktop id); none when no entry matches.
std::optional<std::string> desktop_entry_name(const std::string& instance, const std::string& app_class,
                                              const std::vector<std::filesystem::path>& dirs);

// Starts the watcher on the display named by DISPLAY; the reading end of its
// pipe. Fails when the display cannot be opened or the thread not started.
sorvane::Result<UniqueFd> start_active_window_notices(std::vector<std::filesystem::path> dirs = desktop_entry_dirs());

}  // namespace platform

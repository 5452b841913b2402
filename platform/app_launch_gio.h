#pragma once
// Starting a GIO application the way every launch of this program starts
// one: with the display's launch context when there is a display, so that
// the started program gets its startup notification (DESKTOP_STARTUP_ID on
// X11, XDG_ACTIVATION_TOKEN on Wayland, for entries with StartupNotify=true)
// and the desktop shows it starting and gives its first window the focus.
//
// The display belongs to the thread that runs the main loop. Called with no
// loop running, the calling thread takes the main context for the launch;
// otherwise the launch is handed to the loop and waited for. A loop that does
// not take it within a second (busy, or waiting on the caller) is passed
// over: the application starts from the caller without the display's
// context, and the loop's turn, when it comes, finds it done. Any thread;
// never waits for the application itself.
#include <gio/gio.h>

#include <string>
#include <utility>
#include <vector>

#include "sorvane-common/result.h"

namespace platform {

// `info` opening `uris` (none: started alone), `env` set in its environment
// on top of ours. A failure carries GIO's message.
sorvane::Result<void> launch_app_info(GAppInfo* info, std::vector<std::string> uris,
                                      const std::vector<std::pair<std::string, std::string>>& env = {});

}  // namespace platform

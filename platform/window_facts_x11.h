#pragma once
// What a top-level window on an X server tells of its application, for the
// platform's X11 readers: _GTK_APPLICATION_ID (UTF-8), WM_CLASS, _NET_WM_PID
// and, when that process runs on this machine (WM_CLIENT_MACHINE unset or
// this host's name), its program. The caller has an error handler in place
// that drops errors: the window may be gone already.
#include <sys/types.h>

#include <optional>

#include "platform/window_apps.h"

struct _XDisplay;

namespace platform {

struct X11WindowFacts {
  WindowFacts facts;
  std::optional<pid_t> pid;
};

X11WindowFacts read_window_facts(_XDisplay* display, unsigned long window);

}  // namespace platform

/*
 * Sorts the session by which display variables the environment sets, and can limit GDK to X11.
 */
#include "platform/display_session.h"

#include <gdk/gdk.h>

#include <cstdlib>

namespace platform {
namespace {

// A variable set to empty text counts as unset.
bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

DisplaySession display_session() {
  const bool x11 = set("DISPLAY");
  if (set("WAYLAND_DISPLAY")) return x11 ? DisplaySession::WaylandWithX11 : DisplaySession::WaylandOnly;
  return x11 ? DisplaySession::X11 : DisplaySession::Neither;
}

void use_x11_display_backend() { gdk_set_allowed_backends("x11"); }

}  // namespace platform

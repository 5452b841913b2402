#pragma once
// Which displays the session offers, read from the environment the desktop
// gives its programs. The program's windows, global shortcut and focus
// handling speak X11; in a Wayland session they run through XWayland (the
// X server a Wayland desktop starts for X programs), which reaches only
// what an X window receives: the global shortcut arrives while an X window
// has the focus, not over Wayland windows.
//
//   X11            DISPLAY set, no WAYLAND_DISPLAY
//   WaylandWithX11 both set (XWayland)
//   WaylandOnly    WAYLAND_DISPLAY without DISPLAY: nothing to show on
//   Neither        neither
#include <string_view>

namespace platform {

enum class DisplaySession { X11, WaylandWithX11, WaylandOnly, Neither };

DisplaySession display_session();

// Told once at start in a Wayland session with XWayland.
inline constexpr std::string_view kWaylandShortcutNotice =
    "This is a Wayland session: Vantrel runs through XWayland, and its global shortcut reaches it only while "
    "an X window has the focus. To open the launcher from anywhere, bind the command \"vantrel --toggle\" to a "
    "key in the desktop's keyboard settings.";

// Told before leaving with status 1 when the session has no X display.
inline constexpr std::string_view kNoXDisplayMessage =
    "This is a Wayland session without XWayland: Vantrel's windows and global shortcut need an X display. "
    "Install and enable XWayland (Debian package \"xwayland\"), or log in to an X11 session.";

// Makes GDK use its X11 back end only (GTK reads this before it opens a
// display). It applies to this process only: programs Vantrel starts keep
// the session's own choice.
void use_x11_display_backend();

}  // namespace platform

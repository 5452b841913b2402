#pragma once
// The desktop's GlobalShortcuts portal (org.freedesktop.portal.GlobalShortcuts
// of xdg-desktop-portal, on the session bus): in a Wayland session it is the
// one way a program gets a key that works over every window. The desktop
// asks the user to confirm the binding and may change the key; it then
// sends an activation for each press.
//
// register_portal_shortcut() looks whether the portal offers the interface
// (its "version" property), makes a session, binds one shortcut and calls
// `on_activated` (on a thread of the registration's own) at each activation
// for as long as the returned registration lives; dropping it closes the
// session. Each request is answered through the portal's Request object and
// its Response signal, within `limit`.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "sorvane-common/result.h"

namespace platform {

struct PortalShortcut {
  std::string id;                 // "toggle-launcher"
  std::string description;        // shown by the desktop
  std::string preferred_trigger;  // modifiers and key name as the portal writes them, "ALT+space"
};

class PortalShortcutRegistration {
 public:
  virtual ~PortalShortcutRegistration() = default;
  // The trigger the desktop reports for the shortcut ("" when it gave none).
  virtual std::string trigger() const = 0;
};

sorvane::Result<std::unique_ptr<PortalShortcutRegistration>> register_portal_shortcut(
    const PortalShortcut& shortcut, std::function<void()> on_activated,
    std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace platform

#pragma once
// Notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus, reached through GIO):
// the bubble and the notification list of the desktop, also when no window
// of ours is shown.
#include <chrono>
#include <cstdint>
#include <string>

#include "sorvane-common/result.h"

namespace platform {

struct DesktopNotification {
  std::string summary;
  std::string body = {};
  // An icon name of the theme ("vantrel", installed with the program).
  std::string icon = "vantrel";
};

// Sends one notification; its id as the service gives it. Fails when there
// is no session bus, no notification service on it, or no answer within
// `limit`.
sorvane::Result<std::uint32_t> send_desktop_notification(const DesktopNotification& notification,
                                                         std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace platform

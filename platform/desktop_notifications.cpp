/*
 * Sends a notification as one blocking D-Bus call on the session bus and returns the id from the
 * reply. The caller's thread waits for the answer for up to the given limit.
 */
#include "platform/desktop_notifications.h"

#include <gio/gio.h>

#include "platform/gerror_text.h"

namespace platform {

sorvane::Result<std::uint32_t> send_desktop_notification(const DesktopNotification& notification,
                                                         std::chrono::milliseconds limit) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return sorvane::err("no session bus: " + take_gerror_message(error, "unknown error"));
  // Started only once there is a bus, so the early return above leaves no builder to clear;
  // g_variant_new consumes it below.
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // The desktop finds the program's name and icon through its entry.
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("vantrel"));
  const char* const no_actions[] = {nullptr};
  // The 0 replaces no earlier notification, and the -1 leaves the display time to the service.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susss^asa{sv}i)", "Vantrel", 0u, notification.icon.c_str(), notification.summary.c_str(),
                    notification.body.c_str(), no_actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(limit.count()), nullptr, &error);
  // Released before the reply is checked, so failure and success both drop the reference.
  g_object_unref(bus);
  if (!reply)
    return sorvane::err("the notification service did not answer: " + take_gerror_message(error, "unknown error"));
  std::uint32_t id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  return id;
}

}  // namespace platform

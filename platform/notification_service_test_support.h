/*
 * Stands in for the desktop's notification service so that a test can see what a program sent. The
 * new thread connects to the bus, registers the object, requests the name and then sets started_,
 * which lets the constructor return. After that on_call runs on that thread and appends to a list
 * under the mutex, while wait_for hands the test copies of it. The destructor quits the loop and
 * joins the thread.
 */
#pragma once
// Tests: a notification service of our own on the session bus, which owns
// org.freedesktop.Notifications, answers Notify with increasing ids and
// records what it was sent. It runs its own connection and main loop on a
// thread of its own. Start it on a private bus (dbus-run-session): the
// name cannot be taken where a desktop's service holds it.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::testing_support {

class RecordingNotificationService {
 public:
  struct Received {
    std::string app_name, icon, summary, body, desktop_entry;
    std::chrono::system_clock::time_point at;
  };

  RecordingNotificationService() {
    // run() needs this lock to set started_, and the wait gives it up. The predicate keeps a
    // spurious wake-up from ending the wait early.
    std::unique_lock lock(mutex_);
    thread_ = std::thread([this] { run(); });
    ready_.wait(lock, [this] { return started_; });
  }
  ~RecordingNotificationService() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }

  // Whether the bus gave us the name.
  bool owns_name() const { return owned_; }

  // Waits until `count` notifications arrived or `limit` passed; what
  // arrived.
  std::vector<Received> wait_for(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The whole list is returned, so it can hold more than count, or fewer after the limit; a
    // count of 0 returns at once.
    ready_.wait_for(lock, limit, [&] { return received_.size() >= count; });
    return received_;
  }

 private:
  // GDBus refuses unknown methods and wrong argument types by this description before on_call
  // runs, so it must match the format strings used there.
  static constexpr const char* kInterface =
      "<node><interface name='org.freedesktop.Notifications'>"
      "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
      "<arg type='u' direction='out'/></method>"
      "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
      "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
      "</interface></node>";

  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<RecordingNotificationService*>(data);
    if (std::string(method) == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "recorder", "vantrel", "1", "1.2"));
      return;
    }
    const char *app, *icon, *summary, *body;
    guint32 replaces;
    GVariant *actions, *hints;
    gint32 timeout;
    // The & strings are borrowed from parameters and copied into received below; the @ values are
    // new references and must be released.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    Received received{app, icon, summary, body, "", std::chrono::system_clock::now()};
    const char* entry = nullptr;
    // Matches only a string value. entry points into hints, so it is copied before hints is
    // released.
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) received.desktop_entry = entry;
    g_variant_unref(actions);
    g_variant_unref(hints);
    std::uint32_t id = 0;
    {
      std::lock_guard lock(self->mutex_);
      self->received_.push_back(std::move(received));
      // The size after the append is the id: the first notification gets 1, the third 3. A
      // replacement is recorded as one more entry.
      id = static_cast<std::uint32_t>(self->received_.size());
    }
    self->ready_.notify_all();
    // Answered after the append, so a sender that has its reply finds the notification already
    // recorded.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  }

  void run() {
    GMainContext* context = g_main_context_new();
    // GDBus delivers calls in the thread-default context of the registering thread, so this must
    // precede the registration for on_call to run here.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusConnection* bus = address
                               ? g_dbus_connection_new_for_address_sync(
                                     address,
                                     static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                     nullptr, nullptr, &error)
                               : nullptr;
    g_free(address);
    if (error) g_clear_error(&error);
    if (bus) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
      static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
      // Registered before the name is requested, so a client that finds the name also finds the
      // object.
      g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      g_dbus_node_info_unref(node);
      // 4: DBUS_NAME_FLAG_DO_NOT_QUEUE; answer 1: the primary owner.
      GVariant* reply =
          g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (reply) {
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        // Another owner gives a different answer, and an error or 5000 ms timeout gives no reply;
        // owned_ then stays false.
        owned_ = answer == 1;
        g_variant_unref(reply);
      }
    }
    loop_ = g_main_loop_new(context, FALSE);
    {
      std::lock_guard lock(mutex_);
      // Set after loop_ and owned_ are written; the mutex makes both visible to the constructing
      // thread, which later reads them without the lock.
      started_ = true;
    }
    ready_.notify_all();
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
  bool owned_ = false;
  GMainLoop* loop_ = nullptr;
  std::vector<Received> received_;
  std::thread thread_;
};

}  // namespace platform::testing_support

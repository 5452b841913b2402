#pragma once
// For tests: a D-Bus service of the test's own on the session bus (start the
// tests on a private bus: dbus-run-session). It owns `name`, serves one
// object at `path` with the interfaces of `xml`, and answers every call with
// what `answer` returns for the method and its parameters: a tuple, or null
// for the error "org.freedesktop.DBus.Error.UnknownMethod". Its connection
// and main loop run on a thread of its own; the name is released when it is
// destroyed.
#include <gio/gio.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform::testing_support {

class FakeDbusService {
 public:
  using Answer = std::function<GVariant*(const std::string& method, GVariant* parameters)>;

  FakeDbusService(std::string name, std::string path, std::string xml, Answer answer)
      : name_(std::move(name)), path_(std::move(path)), xml_(std::move(xml)), answer_(std::move(answer)) {
    std::unique_lock lock(mutex_);
    thread_ = std::thread([this] { run(); });
    started_.wait(lock, [this] { return loop_ != nullptr; });
  }
  ~FakeDbusService() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  FakeDbusService(const FakeDbusService&) = delete;
  FakeDbusService& operator=(const FakeDbusService&) = delete;

  bool owns_name() const { return owned_; }

 private:
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeDbusService*>(data);
    if (GVariant* reply = self->answer_(method, parameters)) {
      g_dbus_method_invocation_return_value(invocation, reply);
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
  }

  void run() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusConnection* bus = address
                               ? g_dbus_connection_new_for_address_sync(
                                     address,
                                     static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                     nullptr, nullptr, nullptr)
                               : nullptr;
    g_free(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml_.c_str(), nullptr);
    GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    if (bus && node) {
      for (GDBusInterfaceInfo** i = node->interfaces; *i != nullptr; ++i)
        g_dbus_connection_register_object(bus, path_.c_str(), *i, &vtable, this, nullptr, nullptr);
      GVariant* reply =
          g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", name_.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (reply) {
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        owned_ = answer == 1;
        g_variant_unref(reply);
      }
    }
    {
      std::lock_guard lock(mutex_);
      loop_ = g_main_loop_new(context, FALSE);
    }
    started_.notify_all();
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    if (node) g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  const std::string name_, path_, xml_;
  const Answer answer_;
  bool owned_ = false;
  std::mutex mutex_;
  std::condition_variable started_;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace platform::testing_support

/*
 * Two threads share the object: the test's, which reads what was recorded and sends activations,
 * and a worker in run(), which owns the connection, the main loop and the call handler. The
 * constructor returns only once the worker has finished its setup, so the bus, the loop and the
 * ownership flag are written before the test can read them. What changes later (bound shortcuts,
 * session path, closed count) is guarded by the mutex, and the condition variable wakes those who
 * wait. A client's call gets its request path as the reply, then the result as a signal on that
 * path.
 */
#pragma once
// Tests: a GlobalShortcuts portal of our own on the session bus. It owns
// org.freedesktop.portal.Desktop, answers the "version" property,
// CreateSession and BindShortcuts (each through a Request path and its
// Response signal, as the desktop's portal does), records Session.Close and
// sends Activated when asked. Its own connection and main loop run on a
// thread of its own; start it on a private bus (dbus-run-session).
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::testing_support {

class FakeShortcutsPortal {
 public:
  // The trigger is reported back as trigger_description for every shortcut bound, whatever the
  // client preferred.
  explicit FakeShortcutsPortal(std::string trigger) : trigger_(std::move(trigger)) {
    std::unique_lock lock(mutex_);
    thread_ = std::thread([this] { run(); });
    // The worker can set started_ only after this wait has released the lock, so the wake-up
    // cannot be missed.
    changed_.wait(lock, [this] { return started_; });
  }
  ~FakeShortcutsPortal() {
    if (loop_) g_main_loop_quit(loop_);
    // run() uses the members to its very end, so it must have returned before they are destroyed.
    thread_.join();
  }

  // Read without the lock: it is written once, before started_. It is also false when no session
  // bus could be reached.
  bool owns_name() const { return owned_; }

  // What was bound: "<id>|<description>|<preferred trigger>".
  std::vector<std::string> bound() {
    std::lock_guard lock(mutex_);
    return bound_;
  }
  // Waits until `count` sessions were closed.
  bool wait_closed(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // closed_ is never reset, so count is a total over the object's life: after one close, waiting
    // for another takes 2. Gives false when the limit passes first.
    return changed_.wait_for(lock, limit, [&] { return closed_ >= count; });
  }
  // Sends Activated for `id` in the last session made.
  void activate(const std::string& id) {
    std::string session;
    {
      std::lock_guard lock(mutex_);
      session = session_;
    }
    // The null destination broadcasts the signal to whoever subscribed. The timestamp is 0 and the
    // options are empty.
    g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                  g_variant_new("(ost@a{sv})", session.c_str(), id.c_str(), guint64{0},
                                                g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                  nullptr);
    // Emitting only queues the message; the flush waits until it has been written out.
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

 private:
  // The order of the interfaces matters: index 0 is registered on the desktop path, index 1 on
  // each session path.
  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.portal.GlobalShortcuts'>"
      "<method name='CreateSession'><arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
      "<method name='BindShortcuts'><arg type='o' direction='in'/><arg type='a(sa{sv})' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
      "<property name='version' type='u' access='read'/>"
      "</interface><interface name='org.freedesktop.portal.Session'><method name='Close'/></interface></node>";

  // A client can work out this path before it calls, and so subscribe to the Response in time.
  // Sender ":1.42" with handle_token "abc" gives /org/freedesktop/portal/desktop/request/1_42/abc.
  static std::string request_path(GDBusMethodInvocation* invocation, GVariant* options) {
    std::string sender = g_dbus_method_invocation_get_sender(invocation);
    sender.erase(0, 1);
    for (char& c : sender) {
      if (c == '.') c = '_';
    }
    const char* token = "t";
    g_variant_lookup(options, "handle_token", "&s", &token);
    return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
  }

  void respond(const std::string& path, GVariant* results) {
    // Response code 0 means success; this portal never reports a cancelled or failed request.
    g_dbus_connection_emit_signal(bus_, nullptr, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", 0u, results), nullptr);
  }

  static void on_call(GDBusConnection*, const char*, const char*, const char* interface, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeShortcutsPortal*>(data);
    const std::string name = method;
    // Close is the only method of the Session interface, so the interface name is enough to
    // recognize it.
    if (std::string(interface) == "org.freedesktop.portal.Session") {
      {
        std::lock_guard lock(self->mutex_);
        ++self->closed_;
      }
      self->changed_.notify_all();
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    if (name == "CreateSession") {
      GVariant* options = g_variant_get_child_value(parameters, 0);
      const std::string request = request_path(invocation, options);
      const char* token = "s";
      g_variant_lookup(options, "session_handle_token", "&s", &token);
      // Token "abc" gives .../session/1/abc. The "1" is fixed, so sessions are told apart by their
      // tokens alone, and each needs its own. The token points into options, hence the copy before
      // the unref.
      const std::string session = "/org/freedesktop/portal/desktop/session/1/" + std::string(token);
      g_variant_unref(options);
      // Registered before the reply, so that the session can be closed as soon as the client
      // learns its path.
      g_dbus_connection_register_object(self->bus_, session.c_str(), self->node_->interfaces[1], &self->vtable_, self,
                                        nullptr, nullptr);
      {
        std::lock_guard lock(self->mutex_);
        self->session_ = session;
      }
      // The reply goes out before the Response; both use one connection, so they leave in this
      // order.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
      GVariantBuilder results;
      g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_object_path(session.c_str()));
      self->respond(request, g_variant_builder_end(&results));
      return;
    }
    // BindShortcuts
    GVariant* shortcuts = g_variant_get_child_value(parameters, 1);
    // The session path (index 0) and the string at index 2 are not looked at: a bind is accepted
    // whatever session it names.
    GVariant* options = g_variant_get_child_value(parameters, 3);
    const std::string request = request_path(invocation, options);
    GVariantBuilder bound;
    g_variant_builder_init(&bound, G_VARIANT_TYPE("a(sa{sv})"));
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts);
    const char* id = nullptr;
    GVariant* details = nullptr;
    // The loop call frees details on the next round; leaving the loop early would need an unref of
    // its own. id points into shortcuts, which is released only after the loop.
    while (g_variant_iter_loop(&iter, "(&s@a{sv})", &id, &details)) {
      // A missing key leaves its empty string: id "open" with description "Open" and no trigger is
      // recorded as "open|Open|".
      const char *description = "", *preferred = "";
      g_variant_lookup(details, "description", "&s", &description);
      g_variant_lookup(details, "preferred_trigger", "&s", &preferred);
      {
        std::lock_guard lock(self->mutex_);
        self->bound_.push_back(std::string(id) + "|" + description + "|" + preferred);
      }
      GVariantBuilder properties;
      g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(description));
      g_variant_builder_add(&properties, "{sv}", "trigger_description", g_variant_new_string(self->trigger_.c_str()));
      g_variant_builder_add(&bound, "(s@a{sv})", id, g_variant_builder_end(&properties));
    }
    g_variant_unref(shortcuts);
    g_variant_unref(options);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&bound));
    self->respond(request, g_variant_builder_end(&results));
  }

  // "version" is the only property in the XML, so the name is not checked.
  static GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char*, GError**, gpointer) {
    return g_variant_new_uint32(1);
  }

  void run() {
    GMainContext* context = g_main_context_new();
    // GDBus delivers calls on the context that was the thread's default when the object was
    // registered. Without this push they would go to the global context, which this thread does
    // not run.
    g_main_context_push_thread_default(context);
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // A private connection rather than the shared one of g_bus_get, so the portal has a bus name
    // of its own even when its client runs in the same process.
    bus_ = address ? g_dbus_connection_new_for_address_sync(
                         address,
                         static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                         nullptr, nullptr, nullptr)
                   : nullptr;
    g_free(address);
    node_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
    vtable_ = GDBusInterfaceVTable{on_call, on_get, nullptr, {}};
    if (bus_) {
      // Registered before the name is requested: whoever sees the name appear can call at once.
      g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", node_->interfaces[0], &vtable_, this,
                                        nullptr, nullptr);
      // Flag 4 asks not to be queued behind another owner; answer 1 means the name is now ours.
      GVariant* reply =
          g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (reply) {
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        owned_ = answer == 1;
        g_variant_unref(reply);
      }
    }
    // Reached without a bus as well, so the constructor returns in that case too.
    loop_ = g_main_loop_new(context, FALSE);
    {
      std::lock_guard lock(mutex_);
      started_ = true;
    }
    changed_.notify_all();
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    g_dbus_node_info_unref(node_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  const std::string trigger_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool owned_ = false;
  int closed_ = 0;
  std::string session_;
  std::vector<std::string> bound_;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  GDBusInterfaceVTable vtable_{};
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace platform::testing_support

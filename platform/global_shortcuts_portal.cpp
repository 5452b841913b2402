/*
 * Registers one global shortcut with the desktop portal over D-Bus and calls back when the portal
 * reports it activated. register_portal_shortcut() starts a thread and blocks until that thread
 * has created a session and bound the shortcut, or has failed. The thread has a main context and a
 * bus connection of its own, so signals are delivered there and need no main loop in the caller.
 * CreateSession and BindShortcuts both go through call_with_response(), since the method reply
 * only accepts the request and the result follows as a signal. On its way out the thread closes
 * the session and the connection.
 */
#include "platform/global_shortcuts_portal.h"

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <optional>
#include <thread>

#include "platform/gerror_text.h"
#include "sorvane-common/thread_safety.h"

namespace platform {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

// Gives "vantrel1", "vantrel2" and so on. The counter is atomic because each registration asks
// from its own thread.
std::string next_token() {
  static std::atomic<unsigned> counter{0};
  return "vantrel" + std::to_string(counter.fetch_add(1) + 1);
}

// The Request object the portal makes for a call with `token`: the
// caller's unique name without ':' and with '_' for '.'.
std::string portal_request_path(GDBusConnection* bus, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus);
  // A caller named ":1.42" with token "vantrel2" gets the path ending in "/request/1_42/vantrel2".
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// Runs `context` (this thread's default) until `done` or `limit`.
template <class Done>
bool iterate_until(GMainContext* context, Done done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so an answer that is already there counts even when
  // the limit has passed.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The iteration does not block, or a silent bus would keep the deadline from being looked at.
    // The short sleep keeps the loop from spinning.
    if (!g_main_context_iteration(context, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// One call answered by a Response signal: subscribed before the call, so an
// early answer is not missed. The results (a{sv}) on success. Runs on the
// registration's thread, whose default context delivers the signal.
sorvane::Result<GVariant*> call_with_response(GDBusConnection* bus, GMainContext* context, const char* method,
                                              GVariant* parameters, const std::string& token,
                                              std::chrono::milliseconds limit) {
  // Needs no lock: the callback that fills it runs on this same thread, while iterate_until()
  // turns the context.
  std::optional<std::pair<guint32, GVariant*>> answer;
  const std::string path = portal_request_path(bus, token);
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus, kPortal, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer data) {
        auto* answer = static_cast<std::optional<std::pair<guint32, GVariant*>>*>(data);
        // A second Response is ignored, which also keeps the reference to the first results from
        // being overwritten.
        if (answer->has_value()) return;
        guint32 response = 0;
        GVariant* results = nullptr;
        // The "@" hands over a reference of our own, so the results outlive the signal's
        // parameters and must be released.
        g_variant_get(parameters, "(u@a{sv})", &response, &results);
        *answer = std::make_pair(response, results);
      },
      &answer, nullptr);
  GError* error = nullptr;
  // `limit` bounds this call and then, afresh, the wait for the signal, so with 5 s the whole can
  // take up to 10 s.
  GVariant* reply =
      g_dbus_connection_call_sync(bus, kPortal, kPortalPath, kInterface, method, parameters, G_VARIANT_TYPE("(o)"),
                                  G_DBUS_CALL_FLAGS_NONE, static_cast<int>(limit.count()), nullptr, &error);
  // The content is not used; below, `reply` is only tested for null.
  if (reply) g_variant_unref(reply);
  const bool answered = reply && iterate_until(
                                     context, [&] { return answer.has_value(); }, limit);
  // Must happen on every path before returning, as the callback writes into this frame's `answer`.
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  if (!reply) return sorvane::err(std::string(method) + ": " + take_gerror_message(error, "no answer"));
  if (!answered) return sorvane::err(std::string(method) + ": the portal did not answer");
  auto [response, results] = *answer;
  // Zero is success and 1 means the user cancelled. The results belong to this function until they
  // are returned, so a refusal releases them here.
  if (response != 0) {
    g_variant_unref(results);
    return sorvane::err(std::string(method) + (response == 1 ? ": refused by the user" : ": failed in the portal"));
  }
  // The caller now owns the reference and has to unref it.
  return results;
}

// The registration's thread: its own connection and main context; it makes
// the session and the binding, then runs the context, which delivers the
// activations, until the registration ends and closes the session.
class Registration : public PortalShortcutRegistration {
 public:
  Registration(PortalShortcut shortcut, std::function<void()> on_activated, std::chrono::milliseconds limit)
      : shortcut_(std::move(shortcut)), on_activated_(std::move(on_activated)), limit_(limit) {}
  // The mutex is released before the join because run() takes it on its way out. The destructor
  // must not run inside on_activated: that executes on thread_, which would then wait for itself.
  ~Registration() override {
    {
      sorvane::MutexLock lock(mutex_);
      stop_ = true;
      if (loop_) g_main_loop_quit(loop_);
    }
    if (thread_.joinable()) thread_.join();
  }

  sorvane::Result<void> start() {
    thread_ = std::thread([this] { run(); });
    sorvane::MutexLock lock(mutex_);
    // The predicate covers a thread that finishes before the wait begins.
    done_.wait(lock.native(), [this]() REQUIRES(mutex_) { return outcome_.has_value(); });
    return *outcome_;
  }

  // Written by the registration's thread before finish(), so it is settled once start() has
  // returned. It stays empty when the portal names no trigger.
  std::string trigger() const override { return trigger_; }

 private:
  void finish(sorvane::Result<void> outcome) {
    sorvane::MutexLock lock(mutex_);
    outcome_ = std::move(outcome);
    done_.notify_all();
  }

  void run() {
    GMainContext* context = g_main_context_new();
    // GDBus delivers a signal to the context that was the thread's default at the time of
    // subscribing, so this precedes every subscription.
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = nullptr;
    std::string session;
    guint activated = 0;
    // The last three arguments are filled as bind() gets on, so after a failure halfway the
    // cleanup below sees exactly what exists.
    auto bound = bind(context, bus, session, activated);
    const bool ok = bound.ok();
    // Only this thread sets the loop; the stop reads it under the mutex.
    GMainLoop* loop = nullptr;
    {
      sorvane::MutexLock lock(mutex_);
      if (ok && !stop_) loop_ = g_main_loop_new(context, FALSE);
      loop = loop_;
    }
    finish(std::move(bound));
    if (loop) {
      g_main_loop_run(loop);
      sorvane::MutexLock lock(mutex_);
      g_main_loop_unref(loop_);
      loop_ = nullptr;
    }
    if (bus) {
      if (activated) g_dbus_connection_signal_unsubscribe(bus, activated);
      // Closing the session takes the binding away.
      if (!session.empty()) {
        // Bounded to two seconds, because the destructor is waiting for this thread.
        GVariant* closed =
            g_dbus_connection_call_sync(bus, kPortal, session.c_str(), "org.freedesktop.portal.Session", "Close",
                                        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (closed) g_variant_unref(closed);
      }
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  sorvane::Result<void> bind(GMainContext* context, GDBusConnection*& bus, std::string& session, guint& activated) {
    GError* error = nullptr;
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) return sorvane::err("no session bus: " + take_gerror_message(error, "unknown error"));
    // A private connection can be closed by run() without cutting off other users of the shared
    // session bus. The message bus flag makes GDBus say hello to the bus, which yields the unique
    // name that portal_request_path() needs.
    bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!bus) return sorvane::err("no session bus: " + take_gerror_message(error, "unknown error"));

    // Only a probe: the property's value is dropped, and an error shows that the interface cannot
    // be used.
    GVariant* version =
        g_dbus_connection_call_sync(bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", kInterface, "version"), G_VARIANT_TYPE("(v)"),
                                    G_DBUS_CALL_FLAGS_NONE, static_cast<int>(limit_.count()), nullptr, &error);
    if (!version) {
      return sorvane::err("the desktop offers no GlobalShortcuts portal: " + take_gerror_message(error, "no answer"));
    }
    g_variant_unref(version);

    // One token names the session, the other the request whose Response is awaited, and that one
    // must also be passed to call_with_response().
    const std::string session_token = next_token();
    const std::string create_token = next_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(create_token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(session_token.c_str()));
    // Returns from bind() on an error; the connection stays in `bus` for run() to close.
    SORVANE_ASSIGN_OR_RETURN(
        GVariant * created,
        call_with_response(bus, context, "CreateSession", g_variant_new("(a{sv})", &options), create_token, limit_));
    if (GVariant* handle = g_variant_lookup_value(created, "session_handle", nullptr)) {
      // An object path, or a string holding one in older portals.
      if (g_variant_is_of_type(handle, G_VARIANT_TYPE_OBJECT_PATH) ||
          g_variant_is_of_type(handle, G_VARIANT_TYPE_STRING)) {
        session = g_variant_get_string(handle, nullptr);
      }
      g_variant_unref(handle);
    }
    g_variant_unref(created);
    // A missing handle, or one of another type, ends here as well. The string is cleared so that
    // run() does not call Close on something that is no path.
    if (!g_variant_is_object_path(session.c_str())) {
      session.clear();
      return sorvane::err("CreateSession: the portal gave no session");
    }

    // Subscribed before the binding, so that no early activation is missed. session_ may be set
    // afterwards, since the callback cannot run until this thread turns its context again.
    activated = g_dbus_connection_signal_subscribe(
        bus, kPortal, kInterface, "Activated", kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer data) {
          auto* self = static_cast<Registration*>(data);
          const char* from = nullptr;
          const char* id = nullptr;
          // The "&" strings are borrowed from `parameters` and hold only during the callback.
          g_variant_get_child(parameters, 0, "&o", &from);
          g_variant_get_child(parameters, 1, "&s", &id);
          // The subscription does not select a session, so both the session and the shortcut id
          // are compared. on_activated_ runs on this thread, not on the caller's.
          if (self->session_ == from && self->shortcut_.id == id) self->on_activated_();
        },
        this, nullptr);
    session_ = session;

    const std::string bind_token = next_token();
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    GVariantBuilder details;
    g_variant_builder_init(&details, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&details, "{sv}", "description", g_variant_new_string(shortcut_.description.c_str()));
    // Only a wish: the trigger the portal reports back is read from its answer below.
    g_variant_builder_add(&details, "{sv}", "preferred_trigger",
                          g_variant_new_string(shortcut_.preferred_trigger.c_str()));
    g_variant_builder_add(&shortcuts, "(sa{sv})", shortcut_.id.c_str(), &details);
    GVariantBuilder bind_options;
    g_variant_builder_init(&bind_options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&bind_options, "{sv}", "handle_token", g_variant_new_string(bind_token.c_str()));
    SORVANE_ASSIGN_OR_RETURN(GVariant * bound, call_with_response(bus, context, "BindShortcuts",
                                                                  g_variant_new("(oa(sa{sv})sa{sv})", session.c_str(),
                                                                                &shortcuts, "", &bind_options),
                                                                  bind_token, limit_));
    GVariantIter* list = nullptr;
    if (g_variant_lookup(bound, "shortcuts", "a(sa{sv})", &list)) {
      const char* id = nullptr;
      GVariant* properties = nullptr;
      // g_variant_iter_loop releases `properties` at each step, so leaving the loop early would
      // leak it. `trigger` points into it and is therefore copied at once.
      while (g_variant_iter_loop(list, "(&s@a{sv})", &id, &properties)) {
        const char* trigger = nullptr;
        if (shortcut_.id == id && g_variant_lookup(properties, "trigger_description", "&s", &trigger)) {
          trigger_ = trigger;
        }
      }
      g_variant_iter_free(list);
    }
    g_variant_unref(bound);
    return sorvane::ok();
  }

  const PortalShortcut shortcut_;
  const std::function<void()> on_activated_;
  const std::chrono::milliseconds limit_;
  // Used on the registration's thread only, by bind() and the activation callback.
  std::string session_;
  std::string trigger_;
  std::thread thread_;
  sorvane::Mutex mutex_;
  std::condition_variable done_;
  // Empty until the binding has succeeded or failed, which is what start() waits for.
  std::optional<sorvane::Result<void>> outcome_ GUARDED_BY(mutex_);
  GMainLoop* loop_ GUARDED_BY(mutex_) = nullptr;
  bool stop_ GUARDED_BY(mutex_) = false;
};

}  // namespace

// Blocks through the portal's calls, which may include a question to the user. On failure the
// registration is destroyed before the error is returned, so its thread has been joined by then.
sorvane::Result<std::unique_ptr<PortalShortcutRegistration>> register_portal_shortcut(
    const PortalShortcut& shortcut, std::function<void()> on_activated, std::chrono::milliseconds limit) {
  auto registration = std::make_unique<Registration>(shortcut, std::move(on_activated), limit);
  SORVANE_TRY(registration->start());
  return std::unique_ptr<PortalShortcutRegistration>(std::move(registration));
}

}  // namespace platform

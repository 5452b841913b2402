#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/front_window.h"
#include "platform/window_apps.h"
#include "platform/window_facts_x11.h"
#include "platform/x11_connection.h"

// X11's headers last: they define macros (None, Status, Bool).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {
namespace {

// The property's 32-bit items of `type` (as unsigned longs, Xlib's form).
std::vector<unsigned long> long_items(Display* display, ::Window window, const char* name, Atom type) {
  std::vector<unsigned long> items;
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 65536, False, type, &actual, &format,
                         &count, &after, &data) == Success &&
      data) {
    if (actual == type && format == 32) {
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      items.assign(values, values + count);
    }
    XFree(data);
  }
  return items;
}

// One question to the X server: a connection of its own, errors dropped (a
// window named by a property may be gone already), every request sent
// before it ends.
class Session {
 public:
  Session() : display_(open_x_connection()) {}
  ~Session() {
    if (display_) XSync(display_.get(), False);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  explicit operator bool() const { return display_ != nullptr; }
  Display* x() const { return display_.get(); }
  ::Window root() const { return DefaultRootWindow(display_.get()); }
  Atom atom(const char* name) const { return XInternAtom(display_.get(), name, False); }

  // The managed windows, oldest first.
  std::vector<::Window> clients() const { return long_items(x(), root(), "_NET_CLIENT_LIST", XA_WINDOW); }
  // The managed windows, bottom to top (the client list without stacking).
  std::vector<::Window> stacked() const {
    auto ids = long_items(x(), root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    return ids.empty() ? clients() : ids;
  }
  std::optional<::Window> active() const {
    auto ids = long_items(x(), root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (ids.size() != 1 || ids[0] == 0) return std::nullopt;
    return ids[0];
  }

  FrontApp app_of(::Window window) {
    auto read = read_window_facts(x(), window);
    FrontApp app{window, read.facts.app_class, read.pid, {}};
    if (!entries_) entries_ = desktop_entry_facts();
    if (const auto* entry = entry_for_window(read.facts, *entries_)) app.desktop_id = entry->id;
    return app;
  }

  // A window of normal type: _NET_WM_WINDOW_TYPE unset or naming the normal
  // type among its types. A window that is gone is none: the window manager
  // lists a destroyed window until it has handled the destruction.
  bool is_normal(::Window window) const {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x(), window, &attributes) == 0) return false;
    const auto types = long_items(x(), window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    return types.empty() || std::find(types.begin(), types.end(), atom("_NET_WM_WINDOW_TYPE_NORMAL")) != types.end();
  }
  bool is_hidden(::Window window) const {
    const auto states = long_items(x(), window, "_NET_WM_STATE", XA_ATOM);
    return std::find(states.begin(), states.end(), atom("_NET_WM_STATE_HIDDEN")) != states.end();
  }

  // A client message to the window manager about `window`, as a pager sends
  // it (source indication 2, which the window manager obeys).
  void ask_window_manager(::Window window, const char* message, long first, long second) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(message);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    XSendEvent(x(), root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  }
  void close(::Window window) { ask_window_manager(window, "_NET_CLOSE_WINDOW", CurrentTime, 2); }
  void iconify(::Window window) { XIconifyWindow(x(), window, DefaultScreen(x())); }

 private:
  XConnection display_;
  std::shared_ptr<const std::vector<DesktopEntryFacts>> entries_;
};

sorvane::Err<std::string> no_display() { return sorvane::err("cannot open the X display"); }

// Two windows of one application: the same desktop id (else class), or the
// same window when neither tells its application.
bool same_application(const FrontApp& a, const FrontApp& b) {
  const auto& key = application_key(a);
  return key.empty() ? a.window == b.window : key == application_key(b);
}

class X11FrontWindows : public FrontWindows {
 public:
  std::optional<FrontApp> front() override {
    Session session;
    if (!session) return std::nullopt;
    auto active = session.active();
    if (!active) return std::nullopt;
    return session.app_of(*active);
  }

  std::vector<FrontApp> running() override {
    Session session;
    if (!session) return {};
    std::vector<FrontApp> apps;
    std::set<std::string> seen;
    for (::Window window : session.clients()) {
      FrontApp app = session.app_of(window);
      if (application_key(app).empty() || !seen.insert(application_key(app)).second) continue;
      apps.push_back(std::move(app));
    }
    return apps;
  }

  void hide(const FrontApp& target) override {
    Session session;
    if (!session) return;
    for (::Window window : session.clients()) {
      if (same_application(session.app_of(window), target)) session.iconify(window);
    }
  }

  sorvane::Result<std::size_t> close_application(const std::string& key) override {
    Session session;
    if (!session) return no_display();
    std::size_t asked = 0;
    if (key.empty()) return asked;
    for (::Window window : session.clients()) {
      const FrontApp app = session.app_of(window);
      if (application_key(app) != key || is_this_process(app)) continue;
      session.close(window);
      ++asked;
    }
    return asked;
  }

  sorvane::Result<std::size_t> close_all_applications() override {
    Session session;
    if (!session) return no_display();
    std::size_t asked = 0;
    for (::Window window : session.clients()) {
      if (!session.is_normal(window) || is_this_process(session.app_of(window))) continue;
      session.close(window);
      ++asked;
    }
    return asked;
  }

  sorvane::Result<std::size_t> hide_other_applications() override {
    Session session;
    if (!session) return no_display();
    const auto stacked = session.stacked();
    std::optional<FrontApp> focused;
    if (auto active = session.active()) focused = session.app_of(*active);
    if (!focused || is_this_process(*focused)) {
      // Ours in front (the launcher): the application the user was in is the
      // topmost shown one of the others.
      focused.reset();
      for (auto it = stacked.rbegin(); it != stacked.rend() && !focused; ++it) {
        FrontApp app = session.app_of(*it);
        if (!is_this_process(app) && session.is_normal(*it) && !session.is_hidden(*it)) focused = std::move(app);
      }
    }
    std::size_t hidden = 0;
    for (::Window window : stacked) {
      if (!session.is_normal(window) || session.is_hidden(window)) continue;
      const FrontApp app = session.app_of(window);
      if (is_this_process(app) || (focused && same_application(app, *focused))) continue;
      session.iconify(window);
      ++hidden;
    }
    return hidden;
  }

  void activate(const FrontApp& app) override {
    Session session;
    if (!session) return;
    session.ask_window_manager(app.window, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
  }
};

}  // namespace

const std::string& application_key(const FrontApp& app) {
  return app.desktop_id.empty() ? app.app_class : app.desktop_id;
}

bool is_this_process(const FrontApp& app) { return app.pid && *app.pid == ::getpid(); }

FrontWindows& desktop_front_windows() {
  static X11FrontWindows windows;
  return windows;
}

}  // namespace platform

#include "platform/shell/plugins/panel.h"

#include <cmath>
#include <future>
#include <string_view>
#include <utility>

#include "platform/display_session.h"
#include "platform/shell/app_handle.h"
#include "platform/shell/gtk_shell.h"
#include "platform/shell/panels.h"

// X11's headers last: they define macros (None, Status, Bool) that other
// headers use as names.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>

namespace platform::shell::plugins {
namespace {

// What one panel keeps between signals; freed with the GTK window.
struct PanelState {
  AppHandle* app;
  std::string label;
  ::Window previous_focus = 0;  // the X window that had the focus before the panel showed
  int x = 0, y = 0, width = 0, height = 0;
  bool have_frame = false;
  bool focused = false;  // between the panel's focus-in and focus-out
  // Set: the delegate hears the changes instead of the events being emitted.
  Panels::Delegate delegate;
  unsigned long style_mask = 0;
  bool takes_focus = true;
};

PanelState* panel_state(GtkWidget* widget) {
  return widget ? static_cast<PanelState*>(g_object_get_data(G_OBJECT(widget), "vantrel-panel")) : nullptr;
}

nlohmann::json json_number(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

::Window focused_x_window(Display* display) {
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus == PointerRoot ? 0 : focus;
}

// Whether `inner` is `outer` or a window inside it. The focus a window
// manager hands over lands on the input-only child GDK gives every
// top-level, not on the top-level itself.
bool within_window(GdkDisplay* display, ::Window inner, ::Window outer) {
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);  // another client's window may go at any time
  bool within = false;
  // Top-levels sit a few levels below the root at most (the manager's frame).
  for (int depth = 0; inner != 0 && depth < 8; ++depth) {
    if (inner == outer) {
      within = true;
      break;
    }
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, inner, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root) break;
    inner = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return within;
}

void on_show(GtkWidget* widget, gpointer data) {
  auto& state = *static_cast<PanelState*>(data);
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (!GDK_IS_X11_DISPLAY(display)) return;
  ::Window focus = focused_x_window(GDK_DISPLAY_XDISPLAY(display));
  GdkWindow* own = gtk_widget_get_window(widget);
  if (focus != 0 && !(own && within_window(display, focus, GDK_WINDOW_XID(own)))) state.previous_focus = focus;
}

// In a Wayland session the X server is the compositor's XWayland, and the
// compositor's window manager owns the keyboard focus: it gives it to an
// ordinary top-level window when it maps one, maps utility windows without
// activating them, and takes back a focus a client sets itself (the panel
// would see a focus-in, then a focus-out that hides it). On an X server of
// its own the panel is a utility window that takes the focus itself.
bool compositor_owns_focus() { return platform::display_session() == platform::DisplaySession::WaylandWithX11; }

GdkWindowTypeHint panel_type_hint(bool takes_focus) {
  if (compositor_owns_focus()) return takes_focus ? GDK_WINDOW_TYPE_HINT_NORMAL : GDK_WINDOW_TYPE_HINT_UTILITY;
  return takes_focus ? GDK_WINDOW_TYPE_HINT_UTILITY : GDK_WINDOW_TYPE_HINT_NOTIFICATION;
}

void take_focus(GtkWidget* widget) {
  GdkWindow* own = gtk_widget_get_window(widget);
  // The shell runs on GDK's X11 back end only (XWayland in a Wayland
  // session); a window of another back end is only presented.
  if (!own || !GDK_IS_X11_WINDOW(own)) {
    gtk_window_present(GTK_WINDOW(widget));
    return;
  }
  gtk_window_present_with_time(GTK_WINDOW(widget), gdk_x11_get_server_time(own));
  if (compositor_owns_focus()) return;  // the compositor activates the panel it maps
  GdkDisplay* display = gdk_window_get_display(own);
  gdk_x11_display_error_trap_push(display);
  XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(own), RevertToParent, CurrentTime);
  gdk_x11_display_error_trap_pop_ignored(display);
}

gboolean on_map(GtkWidget* widget, GdkEvent*, gpointer data) {
  // Take the keyboard focus whenever the panel appears.
  if (static_cast<PanelState*>(data)->takes_focus) take_focus(widget);
  return FALSE;
}

void on_hide(GtkWidget* widget, gpointer data) {
  auto& state = *static_cast<PanelState*>(data);
  ::Window previous = std::exchange(state.previous_focus, 0);
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (previous == 0 || !GDK_IS_X11_DISPLAY(display)) return;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  // The focus goes back only while the panel holds it: a panel hidden
  // because another window took the focus leaves the focus there. (The X
  // server cannot tell any more: the window is unmapped by now.)
  if (!state.focused) return;
  GdkScreen* screen = gtk_widget_get_screen(widget);
  gdk_x11_display_error_trap_push(display);
  if (gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
    // A window manager decides focus: ask it, as a pager would.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = previous;
    event.xclient.message_type = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  } else {
    XSetInputFocus(x, previous, RevertToParent, CurrentTime);
  }
  XFlush(x);
  gdk_x11_display_error_trap_pop_ignored(display);  // the window may be gone
}

// True while the X input focus is on the panel. A keyboard grab (a global
// hot key pressed, another client's menu, the window manager's own) leaves
// the X focus where it is but makes GDK report a focus-out, and a focus-in
// at the ungrab.
bool holds_x_focus(GtkWidget* widget) {
  GdkWindow* own = gtk_widget_get_window(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (!own || !GDK_IS_X11_DISPLAY(display)) return false;
  return within_window(display, focused_x_window(GDK_DISPLAY_XDISPLAY(display)), GDK_WINDOW_XID(own));
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto& state = *static_cast<PanelState*>(data);
  if (state.focused) return FALSE;  // the end of a grab: the panel kept the key
  state.focused = true;
  if (auto delegate = state.delegate) {
    delegate("window_did_become_key");
  } else {
    state.app->emit(state.label + "_panel_did_become_key", nullptr);
  }
  return FALSE;
}

gboolean on_focus_out(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto& state = *static_cast<PanelState*>(data);
  // A grab keeps the key with the panel: the hot key that hides it must
  // find it shown, not hidden by its own press.
  if (gtk_widget_get_mapped(widget) && holds_x_focus(widget)) return FALSE;
  state.focused = false;  // first: the delegate may hide the panel
  if (auto delegate = state.delegate) {
    delegate("window_did_resign_key");
  } else {
    state.app->emit(state.label + "_panel_did_resign_key", nullptr);
  }
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto& state = *static_cast<PanelState*>(data);
  bool moved = !state.have_frame || event->x != state.x || event->y != state.y;
  bool resized = !state.have_frame || event->width != state.width || event->height != state.height;
  state.x = event->x, state.y = event->y, state.width = event->width, state.height = event->height;
  state.have_frame = true;
  if (auto delegate = state.delegate) {
    if (moved) delegate("window_did_move");
    if (resized) delegate("window_did_resize");
    return FALSE;
  }
  if (moved)
    state.app->emit(state.label + "_panel_did_move", {{"x", json_number(event->x)}, {"y", json_number(event->y)}});
  if (resized) {
    state.app->emit(state.label + "_panel_did_resize",
                    {{"width", json_number(event->width)}, {"height", json_number(event->height)}});
  }
  return FALSE;
}

sorvane::Result<void> make_panel_here(AppHandle& app, const std::string& label, PanelFocus focus) {
  auto window = app.window(label);
  if (!window) return sorvane::err("Window " + label + " does not exist");
  GtkWidget* widget = native_gtk_window(*window);
  if (!widget) return sorvane::err("Window " + label + " has no native window");
  auto* gtk_window = GTK_WINDOW(widget);
  bool visible = gtk_widget_get_visible(widget);
  // The type hint only reaches the X server before the window is mapped.
  if (visible) gtk_widget_hide(widget);
  const bool takes_focus = focus == PanelFocus::OnShow;
  gtk_window_set_type_hint(gtk_window, panel_type_hint(takes_focus));
  gtk_window_set_keep_above(gtk_window, TRUE);
  gtk_window_stick(gtk_window);
  gtk_window_set_skip_taskbar_hint(gtk_window, TRUE);
  gtk_window_set_skip_pager_hint(gtk_window, TRUE);
  gtk_window_set_accept_focus(gtk_window, takes_focus);
  gtk_window_set_focus_on_map(gtk_window, takes_focus);
  if (PanelState* state = panel_state(widget)) state->takes_focus = takes_focus;
  if (!g_object_get_data(G_OBJECT(widget), "vantrel-panel")) {
    auto* state = new PanelState{&app, label, 0, 0, 0, 0, 0, false, false, {}, 0, takes_focus};
    g_object_set_data_full(G_OBJECT(widget), "vantrel-panel", state,
                           [](gpointer p) { delete static_cast<PanelState*>(p); });
    g_signal_connect(widget, "show", G_CALLBACK(on_show), state);
    g_signal_connect(widget, "map-event", G_CALLBACK(on_map), state);
    g_signal_connect(widget, "hide", G_CALLBACK(on_hide), state);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), state);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_out), state);
    g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), state);
  }
  if (visible) gtk_widget_show(widget);
  return sorvane::ok();
}

}  // namespace

sorvane::Result<void> make_panel(AppHandle& app, const std::string& label, PanelFocus focus) {
  if (app.on_main_thread()) return make_panel_here(app, label, focus);
  std::promise<sorvane::Result<void>> done;
  auto result = done.get_future();
  app.post_to_main([&] { done.set_value(make_panel_here(app, label, focus)); });
  return result.get();
}

namespace {

GtkWidget* widget_of(AppHandle& app, const std::string& label) {
  auto window = app.window(label);
  return window ? native_gtk_window(*window) : nullptr;
}

// The panel look, one provider for the application: the vibrancy view's
// translucent background and the rounded corners.
void add_style(GtkWidget* widget, const std::string& css, const char* klass) {
  auto* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(style, klass);
  g_object_unref(provider);
}

void use_rgba_visual(GtkWidget* widget) {
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
    if (!gtk_widget_get_realized(widget)) gtk_widget_set_visual(widget, visual);
  }
}

// The window levels above the normal one keep the panel above others; X11
// has one such level.
class GtkPanels : public Panels {
 public:
  sorvane::Result<void> convert(AppHandle& app, const std::string& label) override { return make_panel(app, label); }

  void set_level(AppHandle& app, const std::string& label, int level) override {
    if (GtkWidget* widget = widget_of(app, label)) gtk_window_set_keep_above(GTK_WINDOW(widget), level > 0);
  }

  // Full-screen auxiliary: a panel is on every workspace already (convert).
  void set_collection_behavior(AppHandle&, const std::string&, unsigned long) override {}

  unsigned long style_mask(AppHandle& app, const std::string& label) override {
    PanelState* state = panel_state(widget_of(app, label));
    return state ? state->style_mask : 0;
  }

  // The bits have no X11 counterpart beyond what convert did: kept so the
  // panel's code reads them back.
  void set_style_mask(AppHandle& app, const std::string& label, unsigned long mask) override {
    if (PanelState* state = panel_state(widget_of(app, label))) state->style_mask = mask;
  }

  void set_delegate(AppHandle& app, const std::string& label, Delegate delegate) override {
    if (PanelState* state = panel_state(widget_of(app, label))) state->delegate = std::move(delegate);
  }

  void add_vibrancy_view(AppHandle& app, const std::string& label) override {
    GtkWidget* widget = widget_of(app, label);
    if (!widget) return;
    use_rgba_visual(widget);
    // GTK paints the translucent background; the page draws over it.
    gtk_widget_set_app_paintable(widget, FALSE);
    add_style(widget, ".vantrel-vibrancy { background-color: rgba(36, 36, 40, 0.72); }", "vantrel-vibrancy");
    if (auto window = app.window(label)) window->clear_page_background();
  }

  void clear_background(AppHandle& app, const std::string& label, double corner_radius) override {
    GtkWidget* widget = widget_of(app, label);
    if (!widget) return;
    use_rgba_visual(widget);
    add_style(widget, ".vantrel-rounded { border-radius: " + std::to_string(static_cast<int>(corner_radius)) + "px; }",
              "vantrel-rounded");
  }

  void show_as_key(AppHandle& app, const std::string& label) override {
    GtkWidget* widget = widget_of(app, label);
    if (!widget) return;
    if (!gtk_widget_get_visible(widget)) {
      gtk_widget_show(widget);  // the map handler takes the focus
    } else if (gtk_widget_get_mapped(widget)) {
      take_focus(widget);
    }
  }

  sorvane::Result<void> make_floating(AppHandle& app, const std::string& label) override {
    return make_panel(app, label, PanelFocus::Never);
  }

  void order_front(AppHandle& app, const std::string& label) override {
    GtkWidget* widget = widget_of(app, label);
    if (!widget) return;
    gtk_widget_show(widget);
    if (GdkWindow* window = gtk_widget_get_window(widget)) gdk_window_raise(window);
  }

  void order_out(AppHandle& app, const std::string& label) override {
    if (GtkWidget* widget = widget_of(app, label)) gtk_widget_hide(widget);
  }
};

}  // namespace

}  // namespace platform::shell::plugins

namespace platform::shell {

Panels& desktop_panels() {
  static plugins::GtkPanels panels;
  return panels;
}

}  // namespace platform::shell

// The launcher panel on a real X server: the GTK shell, the native-panel
// plug-in and the desktop's screens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/shell/gtk_shell.h"
#include "platform/shell/gtk_test_support.h"
#include "window/launcher_on_x_test_support.h"
#include "window/launcher_panel.h"
#include "window/launcher_test_support.h"
#include "window/panel_show.h"

// X11's headers last: they define macros (None, Status, Bool) that other
// headers use as names.
#include "platform/x11_test_support.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace window {
namespace {

using platform::shell::AppHandle;
using platform::shell::RunEvent;
using platform::shell::testing_gtk::when;

::Window x_focus(Display* display) {
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus;
}

TEST(LauncherPanelOnX, HidesWhenAnotherClientTakesTheFocusAndAMoveIsRemembered) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test runs Xvfb)";
  // Wide enough for the panel: a window wider than the screen is kept at
  // its left edge, which the move below must not meet.
  platform::testing_x11::PrivateXServer server("1280x800x24");

  testing::LauncherOnX launcher("com.vantrel.window-test");
  int focused = 0;
  launcher.hooks.launcher_focused.add("count", [&] { ++focused; });

  bool shown = false, focused_when_shown = false, hidden = false, focus_kept = false;
  std::optional<platform::Point> remembered, expected;
  nlohmann::json moved_to;

  auto run = platform::shell::run_gtk_application(std::move(launcher.builder), [&](AppHandle& app, const RunEvent& e) {
    if (e.kind != RunEvent::Kind::Ready) return;
    auto& context = launcher.make_context(
        app,
        Waits{
            {}, {}, {}, std::chrono::milliseconds(50), std::chrono::milliseconds(25), std::chrono::milliseconds(500)});
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    // The client the user came from, and the one the user clicks next.
    ::Window before = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
    ::Window next = XCreateSimpleWindow(display, DefaultRootWindow(display), 200, 200, 100, 100, 0, 0, 0);
    XMapWindow(display, before);
    XMapWindow(display, next);
    XSync(display, False);
    XSetInputFocus(display, before, RevertToParent, CurrentTime);
    XSync(display, False);

    app.listen("main_panel_did_move", [&](const nlohmann::json& payload) { moved_to = payload; });
    create_main_panel(context, true);
    auto main = app.window("main");
    auto panel_xid = [main] {
      GtkWidget* widget = platform::shell::native_gtk_window(*main);
      GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
      return gdk ? GDK_WINDOW_XID(gdk) : 0;
    };
    when([&, display, panel_xid] { return focused > 0 && x_focus(display) == panel_xid(); },
         [&, display, main, next] {
           shown = main->is_visible();
           focused_when_shown = focused > 0;
           XSetInputFocus(display, next, RevertToParent, CurrentTime);
           XSync(display, False);
           when([main] { return !main->is_visible(); },
                [&, display, main, next] {
                  hidden = !main->is_visible();
                  XSync(display, False);
                  focus_kept = x_focus(display) == next;

                  // Shown again and moved by the user: the place is remembered in points.
                  show_panel(*launcher.context);
                  when([&, main] { return main->is_visible() && focused > 1; },
                       [&, main] {
                         const auto primary = platform::primary_area(platform::desktop_screens().monitors());
                         const auto size = main->state().inner_size;
                         const auto frame = platform::to_points({40, 50, size.width, size.height}, primary);
                         expected = platform::Point{frame.x, frame.y + frame.height};
                         main->set_position({40, 50});
                         when([&] { return launcher.context->state.last_panel_position == expected; },
                              [&] {
                                remembered = launcher.context->state.last_panel_position;
                                launcher.exit_when_idle(app, 0);
                              });
                       });
                });
         });
  });
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(focused_when_shown);
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(focus_kept);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(remembered, expected);
  // The delegate reports the frame's origin (bottom left) in points.
  EXPECT_EQ(moved_to, (nlohmann::json{{"x", expected->x}, {"y", expected->y - 112}}));
}

// The focus a window manager hands over lands on the input-only window GDK
// keeps inside every top-level. While it is there, another client's
// keyboard grab (the window manager's own, a menu) makes GDK report a
// focus-out: the launcher keeps the key and stays shown.
TEST(LauncherPanelOnX, StaysShownWhenAnotherClientGrabsTheKeyboardWhileItsInnerWindowHasTheFocus) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test runs Xvfb)";
  platform::testing_x11::PrivateXServer server("1280x800x24");

  testing::LauncherOnX launcher("com.vantrel.window-grab-test");
  int focused = 0;
  launcher.hooks.launcher_focused.add("count", [&] { ++focused; });
  bool inner_found = false, grabbed = false, marked = false, shown_after_grab = false;
  Display* other = nullptr;

  auto run = platform::shell::run_gtk_application(std::move(launcher.builder), [&](AppHandle& app, const RunEvent& e) {
    if (e.kind != RunEvent::Kind::Ready) return;
    auto& context = launcher.make_context(
        app,
        Waits{
            {}, {}, {}, std::chrono::milliseconds(50), std::chrono::milliseconds(25), std::chrono::milliseconds(500)});
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    create_main_panel(context, true);
    auto main = app.window("main");
    auto panel_xid = [main] {
      GtkWidget* widget = platform::shell::native_gtk_window(*main);
      GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
      return gdk ? GDK_WINDOW_XID(gdk) : 0;
    };
    when([&, display, panel_xid] { return focused > 0 && x_focus(display) == panel_xid(); },
         [&, display, main, panel_xid] {
           GtkWidget* widget = platform::shell::native_gtk_window(*main);
           // The focus on the panel's input-only child, as a window manager
           // gives it.
           ::Window root = 0, parent = 0, *children = nullptr;
           unsigned count = 0;
           ::Window inner = 0;
           if (XQueryTree(display, panel_xid(), &root, &parent, &children, &count)) {
             for (unsigned i = 0; i < count; ++i) {
               XWindowAttributes attributes;
               if (XGetWindowAttributes(display, children[i], &attributes) && attributes.c_class == InputOnly) {
                 inner = children[i];
               }
             }
             if (children) XFree(children);
           }
           inner_found = inner != 0;
           if (!inner_found) return app.exit(1);
           XSetInputFocus(display, inner, RevertToParent, CurrentTime);
           XSync(display, False);

           // Another client grabs the keyboard, then marks the panel: the mark
           // arrives after the focus-out the grab caused.
           gtk_widget_add_events(widget, GDK_PROPERTY_CHANGE_MASK);
           other = XOpenDisplay(nullptr);
           if (!other) return app.exit(1);
           grabbed = XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                     GrabSuccess;
           const Atom mark = XInternAtom(other, "VANTREL_TEST_MARK", False);
           XChangeProperty(other, panel_xid(), mark, XA_CARDINAL, 32, PropModeReplace, nullptr, 0);
           XSync(other, False);
           g_signal_connect(widget, "property-notify-event",
                            G_CALLBACK(+[](GtkWidget*, GdkEventProperty* event, gpointer data) -> gboolean {
                              if (event->atom == gdk_atom_intern_static_string("VANTREL_TEST_MARK")) {
                                *static_cast<bool*>(data) = true;
                              }
                              return FALSE;
                            }),
                            &marked);
           when([&] { return marked; },
                [&, main] {
                  shown_after_grab = main->is_visible();
                  launcher.exit_when_idle(app, 0);
                });
         });
  });
  if (other) XCloseDisplay(other);
  ASSERT_TRUE(run) << run.error();
  ASSERT_TRUE(inner_found);
  ASSERT_TRUE(grabbed);
  EXPECT_TRUE(marked);
  EXPECT_TRUE(shown_after_grab);
}

}  // namespace
}  // namespace window

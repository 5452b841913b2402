// The two configured windows as the GTK shell builds them for the program:
// both exist at ready, hidden, "main" made first, and their attributes are
// what a window manager reads from the X server once they are shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "app/run_app.h"

#include "runtime/app_handle_cell.h"
#include "platform/shell/app_handle.h"
#include "platform/shell/gtk_shell.h"
#include "platform/shell/plugins/test_support.h"

// Last: the X11 headers define macros (None, Status, True, ...).
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Under LeakSanitizer (debug preset): fontconfig keeps a cache for the life
// of the process, which is no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace app {
namespace {

using platform::shell::plugins::testing::TempFolder;

// What the X server holds for one shown window.
struct XWindowFacts {
  int depth = 0;
  int width = 0, height = 0;
  std::set<std::string> wm_state;  // _NET_WM_STATE atoms, "_NET_WM_STATE_" left off
  std::optional<unsigned long> desktop;
  int min_width = 0, min_height = 0, max_width = 0, max_height = 0;
  bool has_min = false, has_max = false;
};

XWindowFacts x_facts(GtkWidget* widget) {
  XWindowFacts facts;
  Display* display = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(widget));
  ::Window xid = GDK_WINDOW_XID(gtk_widget_get_window(widget));
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, xid, &attributes);
  facts.depth = attributes.depth;
  facts.width = attributes.width, facts.height = attributes.height;

  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, xid, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) == Success &&
      data) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      char* name = XGetAtomName(display, atoms[i]);
      std::string text = name;
      XFree(name);
      facts.wm_state.insert(text.substr(std::string("_NET_WM_STATE_").size()));
    }
    XFree(data);
  }
  data = nullptr;
  if (XGetWindowProperty(display, xid, XInternAtom(display, "_NET_WM_DESKTOP", False), 0, 1, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data) {
    // Format-32 items come back as longs; the value is 32 bits wide.
    if (count == 1) facts.desktop = static_cast<std::uint32_t>(*reinterpret_cast<long*>(data));
    XFree(data);
  }
  XSizeHints hints{};
  long supplied = 0;
  if (XGetWMNormalHints(display, xid, &hints, &supplied)) {
    facts.has_min = hints.flags & PMinSize;
    facts.has_max = hints.flags & PMaxSize;
    facts.min_width = hints.min_width, facts.min_height = hints.min_height;
    facts.max_width = hints.max_width, facts.max_height = hints.max_height;
  }
  return facts;
}

TEST(AppWindowsGtk, ConfiguredWindowsHiddenMainFirstWithTheirAttributes) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  TempFolder folder;
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    ::setenv(name, (folder.path() / name).c_str(), 1);
  }
  RunOptions options;
  options.plugins = {.instance_socket = folder.path() / "instance.sock",
                     .launch_args = std::vector<std::string>{},
                     .register_url_scheme = false};

  struct Seen {
    bool ready = false;
    bool main_visible = true, onboarding_visible = true;
    int main_at = -1, onboarding_at = -1;  // places among the GTK toplevels, in creation order
    bool main_rgba = false, onboarding_rgba = true;
    bool main_decorated = true, onboarding_decorated = false;
    bool main_resizable = true, onboarding_resizable = true;
    bool main_skip_taskbar = false, onboarding_skip_taskbar = true;
    std::string main_title, onboarding_title;
    XWindowFacts main_x, onboarding_x;
  } seen;

  auto builder = assemble_app(config::generate_app_context(), std::move(options));
  // The whole setup opens the databases and the key store; the windows need
  // only the handle.
  builder.setup_routine([](platform::shell::AppHandle& app) -> sorvane::Result<void> {
    runtime::APP_HANDLE.set(&app);
    return sorvane::ok();
  });
  auto code = platform::shell::run_gtk_application(
      std::move(builder), [&](platform::shell::AppHandle& app, const platform::shell::RunEvent& event) {
        if (event.kind != platform::shell::RunEvent::Kind::Ready) return;
        seen.ready = true;
        auto main = app.window("main"), onboarding = app.window("onboarding");
        GtkWidget* main_gtk = main ? platform::shell::native_gtk_window(*main) : nullptr;
        GtkWidget* onboarding_gtk = onboarding ? platform::shell::native_gtk_window(*onboarding) : nullptr;
        if (!main_gtk || !onboarding_gtk) return app.exit(3);

        seen.main_visible = main->is_visible() || gtk_widget_get_visible(main_gtk);
        seen.onboarding_visible = onboarding->is_visible() || gtk_widget_get_visible(onboarding_gtk);
        GList* toplevels = gtk_window_list_toplevels();
        seen.main_at = g_list_index(toplevels, main_gtk);
        seen.onboarding_at = g_list_index(toplevels, onboarding_gtk);
        g_list_free(toplevels);  // the windows themselves are not referenced

        GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(main_gtk));
        seen.main_rgba = rgba && gtk_widget_get_visual(main_gtk) == rgba;
        seen.onboarding_rgba = rgba && gtk_widget_get_visual(onboarding_gtk) == rgba;
        seen.main_decorated = gtk_window_get_decorated(GTK_WINDOW(main_gtk));
        seen.onboarding_decorated = gtk_window_get_decorated(GTK_WINDOW(onboarding_gtk));
        seen.main_resizable = gtk_window_get_resizable(GTK_WINDOW(main_gtk));
        seen.onboarding_resizable = gtk_window_get_resizable(GTK_WINDOW(onboarding_gtk));
        seen.main_skip_taskbar = gtk_window_get_skip_taskbar_hint(GTK_WINDOW(main_gtk));
        seen.onboarding_skip_taskbar = gtk_window_get_skip_taskbar_hint(GTK_WINDOW(onboarding_gtk));
        seen.main_title = gtk_window_get_title(GTK_WINDOW(main_gtk));
        seen.onboarding_title = gtk_window_get_title(GTK_WINDOW(onboarding_gtk));

        // Shown, the windows carry their state to the X server (set before the
        // map request, so no window manager is needed to read it back).
        main->show();
        onboarding->show();
        gdk_display_sync(gtk_widget_get_display(main_gtk));
        seen.main_x = x_facts(main_gtk);
        seen.onboarding_x = x_facts(onboarding_gtk);
        app.exit(0);
      });
  ASSERT_TRUE(code) << code.error();
  ASSERT_EQ(*code, 0) << "a configured window is missing or is not a GTK window";
  ASSERT_TRUE(seen.ready);

  EXPECT_FALSE(seen.main_visible);
  EXPECT_FALSE(seen.onboarding_visible);
  ASSERT_GE(seen.main_at, 0);
  EXPECT_LT(seen.main_at, seen.onboarding_at);
  EXPECT_EQ(seen.main_title, "Vantrel");
  EXPECT_EQ(seen.onboarding_title, "Welcome to Vantrel");

  // "main": transparent, frameless, above the others, on every workspace,
  // out of the task bar, at its created size within its size limits.
  EXPECT_TRUE(seen.main_rgba);
  EXPECT_EQ(seen.main_x.depth, 32);
  EXPECT_FALSE(seen.main_decorated);
  EXPECT_FALSE(seen.main_resizable);
  EXPECT_TRUE(seen.main_skip_taskbar);
  for (const char* state : {"ABOVE", "STICKY", "SKIP_TASKBAR", "SKIP_PAGER"}) {
    EXPECT_TRUE(seen.main_x.wm_state.count(state)) << state;
  }
  EXPECT_EQ(seen.main_x.desktop, 0xFFFFFFFFul);
  EXPECT_EQ(std::pair(seen.main_x.width, seen.main_x.height), std::pair(750, 112));
  EXPECT_TRUE(seen.main_x.has_min && seen.main_x.has_max);
  EXPECT_EQ(std::pair(seen.main_x.min_width, seen.main_x.min_height), std::pair(750, 112));
  EXPECT_EQ(std::pair(seen.main_x.max_width, seen.main_x.max_height), std::pair(1200, 750));

  // "onboarding": an ordinary framed, opaque window, fixed at 900 x 600.
  EXPECT_FALSE(seen.onboarding_rgba);
  EXPECT_NE(seen.onboarding_x.depth, 32);
  EXPECT_TRUE(seen.onboarding_decorated);
  EXPECT_FALSE(seen.onboarding_resizable);
  EXPECT_FALSE(seen.onboarding_skip_taskbar);
  for (const char* state : {"ABOVE", "STICKY", "SKIP_TASKBAR", "SKIP_PAGER"}) {
    EXPECT_FALSE(seen.onboarding_x.wm_state.count(state)) << state;
  }
  EXPECT_NE(seen.onboarding_x.desktop, 0xFFFFFFFFul);
  EXPECT_EQ(std::pair(seen.onboarding_x.width, seen.onboarding_x.height), std::pair(900, 600));
  EXPECT_TRUE(seen.onboarding_x.has_min && seen.onboarding_x.has_max);
  EXPECT_EQ(std::pair(seen.onboarding_x.min_width, seen.onboarding_x.min_height), std::pair(900, 600));
  EXPECT_EQ(std::pair(seen.onboarding_x.max_width, seen.onboarding_x.max_height), std::pair(900, 600));
}

}  // namespace
}  // namespace app

// The settings and first-run windows on the real shell: GTK windows with the
// real web view showing the compiled-in pages, on an X server of the test's
// own, with real key presses.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "application_settings/application_settings.h"
#include "config/config.h"
#include "config/page_server.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/shell/gtk_shell.h"
#include "platform/shell/gtk_test_support.h"
#include "platform/shell/panels.h"
#include "platform/shell/window_keys.h"
#include "runtime/app_handle_cell.h"
#include "runtime/cells.h"
#include "settings/settings.h"
#include "window/menu_events.h"
#include "window/menus_context.h"
#include "window/settings_windows.h"

// The X11 headers define macros (None, Bool, ...): last.
#include <gdk/gdkx.h>

#include "platform/x11_test_support.h"

namespace window {
namespace {

namespace fs = std::filesystem;
using platform::shell::AppHandle;
using platform::shell::RunEvent;
using platform::shell::testing_gtk::after;

// Polls `test` every 50 ms on the loop, at most 5 s, then runs `next`.
void when(std::function<bool()> test, std::function<void(bool)> next, int left = 100) {
  // With left above 0 only a passed test gets this far, so next is told true without asking again;
  // at 0 the test is asked once more and that answer goes on. The default of 100 gives 100 waits
  // of 50 ms, the 5 s limit.
  if (test() || left == 0) return next(left > 0 || test());
  // Copies, not references: this call has returned by the time the timer fires. What the callers'
  // lambdas capture by reference must therefore live as long as the loop runs.
  after(50, [test, next, left] { when(test, next, left - 1); });
}

::Window xid(const platform::shell::Window& window) {
  GtkWidget* widget = platform::shell::native_gtk_window(window);
  GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
  // A GTK widget has no GdkWindow until it is realized, so 0 means "not on the X server yet". The
  // steps below poll for a non-zero id before they send anything to the window.
  return gdk ? GDK_WINDOW_XID(gdk) : 0;
}

// A window manager's close: WM_DELETE_WINDOW to the window.
void request_close(Display* display, ::Window target) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  // Format 32 makes Xlib read the data as longs, which is why the atom is stored in data.l: the
  // protocol first, then the time.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the X server sends the event to the client that created the window,
  // here GTK itself, just as a window manager's close would arrive.
  XSendEvent(display, target, False, NoEventMask, &event);
  // Xlib buffers its requests; without the flush the event could stay in the buffer while the loop
  // waits for its effect.
  XFlush(display);
}

TEST(MenusOnTheRealShell, SettingsAndFirstRunWindows) {
  platform::ScopedLogLevel debug(platform::LogLevel::Debug);  // the activation line is a debug line
  platform::testing_x11::PrivateXServer server;
  platform::testing_x11::DisplayKeeper keeper;
  if (!std::getenv("DISPLAY") || !keeper.ok()) GTEST_SKIP() << "needs Xvfb";
  char pattern[] = "/tmp/vantrel-menus-gtk-XXXXXX";
  // mkdtemp writes the final name into its argument, so the pattern is a writable array and not a
  // literal.
  const fs::path folder = ::mkdtemp(pattern);
  // Set before the application starts, so that what it looks up in the data folder lands in the
  // test's own folder.
  platform::paths().set_override(platform::Folder::AppData, folder);
  application_settings::SettingsCell cell;
  cell.set(application_settings::default_app_settings());
  std::ostringstream out, err;
  settings::SaveSettingsOptions save_options;
  save_options.out = &out;
  save_options.err = &err;
  save_options.cell = &cell;
  std::atomic<bool> chords_disengaged{false};
  save_options.chords_disengaged = &chords_disengaged;

  auto context = config::generate_app_context();
  platform::shell::AppBuilder builder;
  builder.identity = context.identity;
  builder.pages = config::page_resolver(context.pages, context.security.csp);
  builder.windows = context.windows;  // "main" and "onboarding", both hidden
  runtime::TaskPool pool;
  WindowHooks hooks;
  AppMenu menu;
  int search_mods_loaded = 0;
  // Made in the Ready callback, since it refers to an AppHandle that exists only from then on.
  // Declared after pool, hooks and menu, which it also refers to, so it is destroyed before them.
  std::unique_ptr<MenusContext> menus;

  // Filled in by the steps on the loop and checked after the loop has ended. A step that is not
  // reached leaves its field false, so the expectations at the end report it.
  struct Seen {
    bool settings_made = false;
    platform::shell::Size settings_size;
    bool settings_fixed = false;
    bool focused_before_key = false;
    bool one_settings_after_key = false;
    bool focused_after_key = false;
    bool settings_gone = false;
    bool first_run_shown = false;
    bool first_run_kept = false;
    bool first_run_hidden = false;
    bool first_run_again = false;
  } seen;
  platform::testing_x11::Typist typist;
  // Kept here: the steps run after the Ready callback returned.
  Display* display = nullptr;
  // Holding the windows here lets the later steps compare identity and read the state even after
  // the shell has dropped a window from its list.
  std::shared_ptr<platform::shell::Window> settings_window, first_run;

  auto run = platform::shell::run_gtk_application(std::move(builder), [&](AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    runtime::APP_HANDLE.set(&app);
    menus.reset(new MenusContext{
        .app = app,
        .panels = platform::shell::desktop_panels(),
        .keys = platform::shell::desktop_window_keys(),
        .pool = pool,
        .hooks = hooks,
        .menu = menu,
        .toggle_launcher = [] {},
        .shutdown = [] {},
        .check_for_updates = [] { return sorvane::ok(); },
        .settings_window_event =
            [&](const platform::shell::WindowEvent& e) { settings::on_settings_window_event(e, save_options); },
        .load_search_mods = [&] { ++search_mods_loaded; },
        .out = &out,
        .err = &err,
    });
    // Stands in for the listener added at install. Ctrl+comma in the settings window ends here as
    // the id "settings", so the key press below runs open_settings_window a second time.
    menus->menu_listeners.add("settings_menu_listener", [&](const std::string& id) {
      if (id == "settings") open_settings_window(*menus);
    });
    // The connection GTK itself uses, so that the window ids from xid and the requests sent below
    // belong to the same display.
    display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());

    open_settings_window(*menus);
    settings_window = app.window(kSettingsLabel);
    seen.settings_made = settings_window != nullptr;
    // Exit code 1 ends the loop at once and fails the check of *run below; the further steps would
    // dereference a null window.
    if (!settings_window) return app.exit(1);
    // Size and X window both arrive after the call that made the window, so neither can be read
    // straight away.
    when([&] { return settings_window->state().inner_size.width > 0 && xid(*settings_window) != 0; },
         [&](bool) {
           seen.settings_size = settings_window->state().inner_size;
           seen.settings_fixed =
               !gtk_window_get_resizable(GTK_WINDOW(platform::shell::native_gtk_window(*settings_window)));
           // Key presses go to the window that has the X input focus, so it is given here
           // explicitly and the chord is sent only after the shell has reported the focus or the
           // wait has run out.
           XSetInputFocus(display, xid(*settings_window), RevertToParent, CurrentTime);
           // Returns once the server has worked through the focus request, so the polling below
           // starts from a request already handled.
           XSync(display, False);
           when([&] { return settings_window->state().focused; },
                [&](bool focused) {
                  seen.focused_before_key = focused;
                  typist.chord({XK_Control_L, XK_comma});
                  // A fixed wait, because the expected outcome is that no second window appears,
                  // and there is no state to poll for that.
                  after(500, [&] {
                    int count = 0;
                    for (const auto& w : app.windows()) count += w->label() == kSettingsLabel;
                    // One window with the label, and the same object as before: a window closed
                    // and made again would pass the count but fail the comparison.
                    seen.one_settings_after_key = count == 1 && app.window(kSettingsLabel) == settings_window;
                    seen.focused_after_key = settings_window->state().focused;
                    request_close(display, xid(*settings_window));
                    when([&] { return app.window(kSettingsLabel) == nullptr; },
                         [&](bool gone) {
                           seen.settings_gone = gone;

                           // The first-run window: a close request hides it, and it shows again.
                           open_onboarding_window(*menus);
                           first_run = app.window(kOnboardingLabel);
                           when([&] { return first_run->is_visible() && xid(*first_run) != 0; },
                                [&](bool shown) {
                                  seen.first_run_shown = shown;
                                  request_close(display, xid(*first_run));
                                  when([&] { return !first_run->is_visible(); },
                                       [&](bool hidden) {
                                         seen.first_run_hidden = hidden;
                                         // A hidden window must stay the same live object. The
                                         // label alone would also match a window that had been
                                         // destroyed and made anew.
                                         seen.first_run_kept =
                                             app.window(kOnboardingLabel) == first_run && !first_run->state().destroyed;
                                         open_onboarding_window(*menus);
                                         when([&] { return first_run->is_visible(); },
                                              [&](bool again) {
                                                seen.first_run_again = again;
                                                // A poll that times out still goes on to its next
                                                // step, so the chain comes to this exit even after a
                                                // failed step, and the Seen fields tell which one
                                                // failed.
                                                app.exit(0);
                                              });
                                       });
                                });
                         });
                  });
                });
         });
  });
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(*run, 0);
  EXPECT_TRUE(seen.settings_made);
  EXPECT_EQ(seen.settings_size.width, 860);
  EXPECT_EQ(seen.settings_size.height, 640);
  EXPECT_TRUE(seen.settings_fixed);
  EXPECT_TRUE(seen.focused_before_key);
  EXPECT_TRUE(seen.one_settings_after_key);
  EXPECT_TRUE(seen.focused_after_key);
  // Two openings, the direct one and the one by key, but one load, because the mods are loaded
  // when the window is made and not when it is shown again.
  EXPECT_EQ(search_mods_loaded, 1);
  EXPECT_TRUE(seen.settings_gone);
  const auto lines = out.str();
  // The first and the last occurrence are at the same place, so the line was not printed twice.
  // That the window was made at all is checked by settings_made.
  EXPECT_EQ(lines.find("does not exist, creating it..."), lines.rfind("does not exist, creating it...")) << lines;
  EXPECT_NE(lines.find("Activation: 1"), std::string::npos) << lines;
  EXPECT_TRUE(seen.first_run_shown);
  EXPECT_TRUE(seen.first_run_hidden);
  EXPECT_TRUE(seen.first_run_kept);
  EXPECT_TRUE(seen.first_run_again);
  // The overrides belong to the process, not to this test, and must not go on pointing at a folder
  // that is about to be removed.
  platform::paths().clear_overrides();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace window

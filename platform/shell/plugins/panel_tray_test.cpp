// Panel and tray on a real X server (the tests run under Xvfb).
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "platform/shell/app_handle.h"
#include "platform/shell/gtk_shell.h"
#include "platform/shell/gtk_test_support.h"
#include "platform/shell/plugins/panel.h"
#include "platform/shell/plugins/test_support.h"
#include "platform/shell/plugins/tray.h"
#include "platform/x11_test_support.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform::shell::plugins {
namespace {

using testing::TempFolder;
using testing_gtk::after;
using testing_gtk::when;

// Reads a window property that holds a list of atoms and returns their names, so the tests can
// compare text. A missing property gives an empty set.
std::set<std::string> atom_list(Display* display, ::Window window, const char* property) {
  std::set<std::string> names;
  Atom type;
  int format;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units, so at most 64 atoms are read. False leaves the property
  // on the window.
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False, XA_ATOM, &type, &format,
                         &count, &left, &data) == Success &&
      data) {
    // Xlib returns 32-bit items as an array of long, the size of Atom also on 64-bit systems, so
    // the cast steps through them correctly.
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      // Xlib allocates the name; the set takes its own copy before it is freed.
      char* name = XGetAtomName(display, atoms[i]);
      names.insert(name);
      XFree(name);
    }
    XFree(data);
  }
  return names;
}

::Window x_focus(Display* display) {
  ::Window focus = 0;
  // The call insists on a place for the revert mode; only the window is of interest.
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus;
}

// An application with a hidden, undecorated window "main" over a one-line
// page, and the panel plug-in.
AppBuilder panel_app(const std::string& identifier) {
  AppBuilder builder;
  builder.identity = {"Vantrel", "0.9.42", identifier};
  builder.pages = static_pages({{"/index.html", "<html><body>panel</body></html>"}}, "");
  WindowConfig main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Vantrel";
  // Differs from the 760 by 200 set later, so a resize event with that size must come from the
  // test's own request.
  main.size = {750, 112};
  // Hidden at first, so make_panel sets the type hint before the window is first mapped, and the
  // test decides when the panel appears and takes the focus.
  main.visible = false;
  main.decorations = false;
  builder.windows.push_back(main);
  // This adds just the plug-in's name; the window becomes a panel when a test calls make_panel.
  builder.plugin(std::make_unique<NativePanelPlugin>());
  return builder;
}

// Runs one application through the panel's life and then the tray's. The steps inside the main
// loop store what they see in the locals below, and most expectations are checked after
// app.exit(0) has ended the loop.
TEST(PanelAndTray, OnARealXServer) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test runs Xvfb)";
  // The keyboard focus is the X server's: a server of the test's own, so
  // that the windows of tests running beside it cannot take it.
  testing_x11::PrivateXServer server;
  TempFolder folder;
  const auto icon_folder = folder.path();
  testing::write_text(icon_folder / "vantrel-symbolic.svg",
                      R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
                      R"(<rect x="2" y="2" width="12" height="12" fill="#bebebe"/></svg>)");

  AppBuilder builder = panel_app("com.vantrel.plugins-test");

  std::vector<std::string> events, failures, chosen;
  std::vector<nlohmann::json> sizes;  // of the resize events
  std::set<std::string> wm_state, wm_type;
  ::Window other = 0, panel = 0, focus_when_shown = 0, focus_after_hide = 0;
  std::vector<ShownMenuItem> menu, replaced;
  ShownTrayIcon icon;
  auto seen = [&](const char* name) { return std::find(events.begin(), events.end(), name) != events.end(); };

  auto run = run_gtk_application(std::move(builder), [&](AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    // The listeners are registered before the window is converted, so the panel's first events are
    // heard too.
    for (auto name :
         {"main_panel_did_become_key", "main_panel_did_resign_key", "main_panel_did_move", "main_panel_did_resize"}) {
      // Capturing the name as a std::string makes the comparison below one of text rather than of
      // pointers.
      app.listen(name, [&events, &sizes, name = std::string(name)](const nlohmann::json& payload) {
        events.push_back(name);
        if (name == "main_panel_did_resize") sizes.push_back(payload);
      });
    }
    if (auto made = make_panel(app, "main"); !made) failures.push_back(made.error());
    if (make_panel(app, "nowhere")) failures.push_back("a missing window became a panel");

    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    // A bare X window plays the other application whose focus the panel borrows and must give
    // back.
    other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 200, 0, 0, 0);
    // X refuses the focus to a window that is not viewable, so the window is mapped before it is
    // given the focus.
    XMapWindow(display, other);
    XSync(display, False);
    XSetInputFocus(display, other, RevertToParent, CurrentTime);
    // The focus must have moved before the panel is shown, because the panel's show handler
    // records the current holder as the one to restore.
    XSync(display, False);

    auto window = app.window("main");
    window->show();
    auto panel_xid = [window] { return GDK_WINDOW_XID(gtk_widget_get_window(native_gtk_window(*window))); };
    // Each step waits for what the one before it brings about: the X
    // server and the main loop may lag far behind on a busy machine.
    const nlohmann::json new_size = {{"width", 760}, {"height", 200}};
    // Both conditions are needed: the server moves the focus before GTK delivers the focus-in. The
    // hide handler later returns the focus only if that focus-in was handled.
    when([&, display, panel_xid] { return x_focus(display) == panel_xid() && seen("main_panel_did_become_key"); },
         [&, window, display, panel_xid, new_size] {
           panel = panel_xid();
           focus_when_shown = x_focus(display);
           // Read while the panel is still shown, since a window manager may remove the state from
           // a withdrawn window.
           wm_state = atom_list(display, panel, "_NET_WM_STATE");
           wm_type = atom_list(display, panel, "_NET_WM_WINDOW_TYPE");
           window->set_size({760, 200});
           // The first configure event counts as a resize because no frame is known yet, so the
           // list may begin with another size. The step therefore looks for the wanted payload
           // anywhere in it.
           auto resized = [&, new_size] { return std::find(sizes.begin(), sizes.end(), new_size) != sizes.end(); };
           when(resized, [&, window, display] {
             // The panel holds the focus here, so hiding it must hand the focus to the other
             // window and report the lost key.
             window->hide();
             when([&, display] { return x_focus(display) == other && seen("main_panel_did_resign_key"); },
                  [&, display] {
                    focus_after_hide = x_focus(display);

                    // The tray.
                    std::vector<MenuItem> items = {
                        {.id = "open_vantrel", .label = "Open Vantrel", .accelerator = "alt+space"},
                        MenuItem::separator_item(),
                        {.id = "version_info", .label = "Vantrel v0.9.42", .enabled = false},
                        {.id = "settings", .label = "Settings...", .accelerator = "command+comma"},
                        {.id = "quit", .label = "Quit", .accelerator = "double_tap:cmd"},
                    };
                    auto built =
                        build_tray_icon(app, {.id = "vantrel_tray_menu",
                                              .icon_name = "vantrel-symbolic",
                                              .icon_theme_path = icon_folder,
                                              .tooltip = "Vantrel",
                                              .menu = items,
                                              .on_menu_event = [&](const std::string& id) { chosen.push_back(id); }});
                    if (!built) failures.push_back(built.error());
                    // A second icon with an id already in use must be refused.
                    if (build_tray_icon(app, {.id = "vantrel_tray_menu", .icon_name = "vantrel-symbolic"})) {
                      failures.push_back("built twice");
                    }
                    // The icon and its menu are copied now because the icon is removed before the
                    // loop ends.
                    if (auto shown = shown_tray_icon(app, "vantrel_tray_menu")) icon = *shown;
                    if (auto shown = shown_tray_menu(app, "vantrel_tray_menu")) menu = *shown;
                    (void)choose_tray_item(app, "vantrel_tray_menu", "settings");
                    // A disabled item must be refused and must not reach the menu handler, which
                    // the check of the chosen ids confirms later.
                    if (choose_tray_item(app, "vantrel_tray_menu", "version_info"))
                      failures.push_back("chose a disabled item");
                    (void)set_tray_menu(app, "vantrel_tray_menu", {{.id = "open_vantrel", .label = "Open Vantrel"}});
                    // Setting a menu replaces the old one whole: five entries become one.
                    if (auto shown = shown_tray_menu(app, "vantrel_tray_menu")) replaced = *shown;
                    if (!remove_tray_icon(app, "vantrel_tray_menu")) failures.push_back("remove failed");
                    if (tray_icon_exists(app, "vantrel_tray_menu")) failures.push_back("icon still there");
                    XDestroyWindow(display, other);
                    app.exit(0);
                  });
           });
         });
  });
  ASSERT_TRUE(run) << run.error();
  // The message is built only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(failures.empty()) << failures.front();

  // Panel: above, on every workspace, no task-bar or pager entry, utility
  // type; it took the focus and gave it back.
  for (auto state :
       {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_STICKY"}) {
    EXPECT_TRUE(wm_state.count(state)) << state;
  }
  // The default PanelFocus::OnShow gives the utility hint on a plain X server; under XWayland it
  // would be the normal one.
  EXPECT_TRUE(wm_type.count("_NET_WM_WINDOW_TYPE_UTILITY"));
  EXPECT_EQ(focus_when_shown, panel);
  EXPECT_EQ(focus_after_hide, other);
  EXPECT_TRUE(seen("main_panel_did_become_key"));
  EXPECT_TRUE(seen("main_panel_did_resign_key"));
  // The panel sends its sizes as floating-point numbers, but the JSON library compares numbers by
  // value, so 760.0 equals 760.
  EXPECT_TRUE(std::find(sizes.begin(), sizes.end(), nlohmann::json({{"width", 760}, {"height", 200}})) != sizes.end())
      << nlohmann::json(sizes).dump();

  // The icon goes to the panel by name, with its folder.
  EXPECT_EQ(icon.icon_name, "vantrel-symbolic");
  EXPECT_EQ(icon.icon_theme_path, icon_folder.string());

  // Tray menu: ids, labels, enabled state, accelerators as GTK shows them.
  ASSERT_EQ(menu.size(), 5u);
  EXPECT_EQ(menu[0].id, "open_vantrel");
  EXPECT_FALSE(menu[0].accelerator.empty());
  EXPECT_TRUE(menu[1].separator);
  EXPECT_EQ(menu[2].label, "Vantrel v0.9.42");
  EXPECT_FALSE(menu[2].enabled);
  EXPECT_FALSE(menu[3].accelerator.empty());
  EXPECT_TRUE(menu[4].accelerator.empty());  // a double tap is no key combination
  // One id in all: "settings" was chosen, and the refused "version_info" left no trace.
  EXPECT_EQ(chosen, std::vector<std::string>{"settings"});
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_TRUE(replaced[0].accelerator.empty());
}

// A global hot key's grab sends the focused panel a focus-out though the X
// focus stays: the panel keeps the key, so a toggle finds it shown.
TEST(PanelAndTray, AKeyboardGrabElsewhereLeavesThePanelTheKey) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test runs Xvfb)";
  testing_x11::PrivateXServer server;
  AppBuilder builder = panel_app("com.vantrel.panel-grab-test");

  std::vector<std::string> events, during_grab;
  // A connection of its own makes the grab come from another client, as a hot key's would. Null
  // selects the display named by DISPLAY, so the private server must be running first.
  Display* grabber = XOpenDisplay(nullptr);
  ASSERT_NE(grabber, nullptr);
  // No grab status is -1 (GrabSuccess is 0), so a grab that was never tried fails the check below.
  int grabbed = -1;
  auto run = run_gtk_application(std::move(builder), [&](AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    for (auto name : {"main_panel_did_become_key", "main_panel_did_resign_key"}) {
      app.listen(name, [&events, name = std::string(name)](const nlohmann::json&) { events.push_back(name); });
    }
    ASSERT_TRUE(make_panel(app, "main"));
    auto window = app.window("main");
    window->show();
    // The grab must meet a panel that already holds the key, so the first event is awaited.
    when([&] { return !events.empty(); },
         [&, window] {
           grabbed =
               XGrabKeyboard(grabber, DefaultRootWindow(grabber), False, GrabModeAsync, GrabModeAsync, CurrentTime);
           XSync(grabber, False);
           // The grab should cause no event, which leaves no condition to wait for; a fixed pause
           // gives an unwanted one time to arrive.
           after(300, [&, window] {
             // Copied before the ungrab, so that events caused by the release are not mixed in.
             during_grab = events;
             XUngrabKeyboard(grabber, CurrentTime);
             // XUngrabKeyboard merely queues its request; the sync sends it now instead of leaving
             // it in the buffer.
             XSync(grabber, False);
             after(300, [&, window] {
               window->hide();
               after(300, [&] { app.exit(0); });
             });
           });
         });
  });
  // Closed before the assertions, which may leave the test early.
  XCloseDisplay(grabber);
  ASSERT_TRUE(run) << run.error();
  // Without a successful grab the event lists below would prove nothing.
  ASSERT_EQ(grabbed, GrabSuccess);
  EXPECT_EQ(during_grab, std::vector<std::string>{"main_panel_did_become_key"});
  // The release brings a focus-in, but the panel still counts as focused and must not report the
  // key again. Hiding it then reports the loss once.
  EXPECT_EQ(events, (std::vector<std::string>{"main_panel_did_become_key", "main_panel_did_resign_key"}));
}

// Checks which texts parse and the GDK modifier mask they give; the key itself is not compared.
// "CmdOrCtrl+Shift+K" must yield Control and Shift together, while "alt+" lacks a key and
// "hyper+a" has an unknown modifier, so both are refused.
TEST(Tray, ParsesAccelerators) {
  struct Case {
    std::string text;
    bool parsed;
    // Compared only for texts that parse; in the refused rows the 0 is a filler.
    unsigned modifiers;
  } cases[] = {
      {"alt+space", true, GDK_MOD1_MASK},
      {"command+comma", true, GDK_SUPER_MASK},
      {"command+q", true, GDK_SUPER_MASK},
      {"CmdOrCtrl+Shift+K", true, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {"F12", true, 0},
      {"double_tap:cmd", false, 0},
      {"akimbo:cmd", false, 0},
      {"alt+", false, 0},
      {"hyper+a", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    auto accel = parse_accelerator(c.text);
    EXPECT_EQ(accel.has_value(), c.parsed) << c.text;
    // A text refused by mistake has already failed above, so the missing value is skipped and the
    // remaining cases still run.
    if (accel) {
      EXPECT_EQ(accel->modifiers, c.modifiers) << c.text;
    }
  }
}

}  // namespace
}  // namespace platform::shell::plugins

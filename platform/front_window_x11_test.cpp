#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "platform/front_window.h"
#include "platform/temp_tree_test_support.h"
#include "platform/x11_test_support.h"

namespace platform {
namespace {

using testing_support::ScopedEnv;
using testing_support::TempTree;
using testing_x11::ClientWindow;

// Desktop entries of the test's own: none of the machine's names a window.
class NoEntries {
 public:
  NoEntries() : home_("XDG_DATA_HOME", (tree_ / "home").c_str()), dirs_("XDG_DATA_DIRS", (tree_ / "none").c_str()) {}

 private:
  TempTree tree_;
  ScopedEnv home_, dirs_;
};

TEST(FrontWindowsX11, ReadsTheActiveWindowsApplicationAndActivatesItThroughTheWindowManager) {
  NoEntries no_entries;
  testing_x11::PrivateXServer server;
  testing_x11::DisplayKeeper keeper;
  ASSERT_TRUE(keeper.ok());
  auto& front = desktop_front_windows();

  // No window manager has set the property: nothing is in front.
  EXPECT_EQ(front.front(), std::nullopt);

  ClientWindow other("client", "Gedit", 4242);
  other.make_active();
  auto app = front.front();
  ASSERT_TRUE(app);
  EXPECT_EQ(*app, (FrontApp{other.id(), "Gedit", 4242}));
  EXPECT_FALSE(is_this_process(*app));

  ClientWindow ours("client", "Vantrel", ::getpid());
  ours.make_active();
  app = front.front();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->window, ours.id());
  EXPECT_TRUE(is_this_process(*app));

  // The window manager hears the request on the root window.
  Display* watcher = XOpenDisplay(nullptr);
  ASSERT_NE(watcher, nullptr);
  XSelectInput(watcher, DefaultRootWindow(watcher), SubstructureRedirectMask);
  XSync(watcher, False);
  front.activate(FrontApp{other.id(), "Gedit", 4242});
  XEvent event{};
  bool heard = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!heard && std::chrono::steady_clock::now() < deadline) {
    if (XPending(watcher) == 0) {
      ::usleep(10'000);
      continue;
    }
    XNextEvent(watcher, &event);
    heard = event.type == ClientMessage &&
            event.xclient.message_type == XInternAtom(watcher, "_NET_ACTIVE_WINDOW", False) &&
            event.xclient.window == other.id() && event.xclient.data.l[0] == 2;
  }
  EXPECT_TRUE(heard);
  XCloseDisplay(watcher);

  // A window gone meanwhile is no failure.
  front.activate(FrontApp{0x7ffffff, "", std::nullopt});
}

// What a window manager keeps: the managed windows on the root window.
void set_client_list(const std::vector<::Window>& windows) {
  Display* display = XOpenDisplay(nullptr);
  XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(windows.data()),
                  static_cast<int>(windows.size()));
  XCloseDisplay(display);
}

TEST(FrontWindowsX11, ListsRunningApplicationsOncePerClassAndIconifiesEveryWindowOfOne) {
  NoEntries no_entries;
  testing_x11::PrivateXServer server;
  testing_x11::DisplayKeeper keeper;
  ASSERT_TRUE(keeper.ok());
  auto& front = desktop_front_windows();
  EXPECT_TRUE(front.running().empty());

  ClientWindow editor("client", "Gedit", 11), second_editor("client", "Gedit", 11);
  ClientWindow terminal("client", "XTerm", 12);
  set_client_list({editor.id(), terminal.id(), second_editor.id()});
  EXPECT_EQ(front.running(), (std::vector<FrontApp>{{editor.id(), "Gedit", 11}, {terminal.id(), "XTerm", 12}}));

  // Iconifying asks the window manager with WM_CHANGE_STATE on the root
  // window, once for each window of the class.
  Display* watcher = XOpenDisplay(nullptr);
  ASSERT_NE(watcher, nullptr);
  XSelectInput(watcher, DefaultRootWindow(watcher), SubstructureRedirectMask);
  XSync(watcher, False);
  front.hide(FrontApp{terminal.id(), "Gedit", std::nullopt});
  std::vector<::Window> asked;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (asked.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    if (XPending(watcher) == 0) {
      ::usleep(10'000);
      continue;
    }
    XEvent event{};
    XNextEvent(watcher, &event);
    if (event.type == ClientMessage && event.xclient.message_type == XInternAtom(watcher, "WM_CHANGE_STATE", False) &&
        event.xclient.data.l[0] == IconicState) {
      asked.push_back(event.xclient.window);
    }
  }
  XCloseDisplay(watcher);
  EXPECT_EQ(asked, (std::vector<::Window>{editor.id(), second_editor.id()}));
}

// The window manager lists a window until it has handled its destruction: a
// window already gone is neither closed nor hidden, nor counted as such.
TEST(FrontWindowsX11, AListedWindowThatIsGoneIsNeitherClosedNorHidden) {
  NoEntries no_entries;
  testing_x11::PrivateXServer server;
  testing_x11::DisplayKeeper keeper;
  ASSERT_TRUE(keeper.ok());
  auto& front = desktop_front_windows();

  ClientWindow terminal("client", "XTerm", 12), editor("client", "Gedit", 11);
  ::Window gone = 0;
  {
    ClientWindow viewer("client", "Eog", 13);
    gone = viewer.id();
  }
  // Bottom to top; the editor, topmost, is the application the user is in.
  set_client_list({gone, terminal.id(), editor.id()});
  EXPECT_EQ(front.hide_other_applications().value_or(9), 1u);
  EXPECT_EQ(front.close_all_applications().value_or(9), 2u);
}

// With a real window manager: windows of processes of their own, one of them
// an installed application's (its WM_CLASS named by an entry's
// StartupWMClass), one of them this process's, as the launcher's would be.
TEST(FrontWindowsX11, NamesClosesAndHidesApplicationsThroughARealWindowManager) {
  TempTree data;
  data.file("applications/org.example.Fixture.desktop",
            "[Desktop Entry]\nType=Application\nName=Fixture\nExec=true\nStartupWMClass=FixtureApp\n");
  data.file("applications/org.example.Gtk.desktop", "[Desktop Entry]\nType=Application\nName=Gtk\nExec=true\n");
  ScopedEnv home("XDG_DATA_HOME", data.root().c_str()), dirs("XDG_DATA_DIRS", (data / "none").c_str());
  testing_x11::PrivateXServer server;
  testing_x11::DisplayKeeper keeper;
  ASSERT_TRUE(keeper.ok());
  testing_x11::WindowManager wm;
  ASSERT_TRUE(wm.ok()) << "openbox did not start";
  auto& windows = desktop_front_windows();

  testing_x11::WindowProcess other(X11_APP_WINDOW, {"other", "OtherTool"});
  testing_x11::WindowProcess gtk(X11_APP_WINDOW, {"gtk-app", "Gtk-app", "org.example.Gtk"});
  testing_x11::WindowProcess fixture(X11_APP_WINDOW, {"fixture", "FixtureApp"});
  ClientWindow ours("vantrel", "Vantrel", ::getpid());
  for (Window window : {other.window(), gtk.window(), fixture.window(), ours.id()}) {
    ASSERT_TRUE(testing_x11::eventually([&] { return testing_x11::managed(window); })) << window;
  }

  windows.activate(FrontApp{fixture.window()});
  ASSERT_TRUE(testing_x11::eventually([&] {
    auto front = windows.front();
    return front && front->window == fixture.window();
  }));
  EXPECT_EQ(*windows.front(), (FrontApp{fixture.window(), "FixtureApp", fixture.pid(), "org.example.Fixture"}));
  std::vector<std::string> keys;
  for (const auto& app : windows.running()) keys.push_back(application_key(app));
  EXPECT_EQ(keys, (std::vector<std::string>{"OtherTool", "org.example.Gtk", "org.example.Fixture", "Vantrel"}));

  // Our window in front, as the launcher is when the row runs: the
  // application the user was in stays, the others are iconified.
  windows.activate(FrontApp{ours.id()});
  ASSERT_TRUE(testing_x11::eventually([&] {
    auto front = windows.front();
    return front && front->window == ours.id();
  }));
  auto hidden = windows.hide_other_applications();
  ASSERT_TRUE(hidden) << hidden.error();
  EXPECT_EQ(*hidden, 2u);
  EXPECT_TRUE(testing_x11::eventually(
      [&] { return testing_x11::iconified(other.window()) && testing_x11::iconified(gtk.window()); }));
  EXPECT_FALSE(testing_x11::iconified(fixture.window()));
  EXPECT_FALSE(testing_x11::iconified(ours.id()));

  // Quitting one application: the window manager asks its window to close,
  // and the program ends.
  auto closed = windows.close_application("org.example.Fixture");
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_EQ(*closed, 1u);
  int status = -1;
  EXPECT_TRUE(fixture.ends_within(std::chrono::seconds(5), &status));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(windows.close_application("org.example.Fixture").value_or(9), 0u);

  // Quitting all: every other application's window, never ours.
  closed = windows.close_all_applications();
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_EQ(*closed, 2u);
  EXPECT_TRUE(other.ends_within(std::chrono::seconds(5), &status));
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(gtk.ends_within(std::chrono::seconds(5), &status));
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(testing_x11::managed(ours.id()));
}

TEST(FrontWindowsX11, WithoutADisplayTheBulkActionsFail) {
  ScopedEnv display("DISPLAY", ":9876");
  auto& windows = desktop_front_windows();
  EXPECT_EQ(windows.close_application("x").error(), "cannot open the X display");
  EXPECT_EQ(windows.close_all_applications().error(), "cannot open the X display");
  EXPECT_EQ(windows.hide_other_applications().error(), "cannot open the X display");
  EXPECT_EQ(windows.front(), std::nullopt);
}

}  // namespace
}  // namespace platform

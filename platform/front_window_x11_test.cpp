#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "platform/front_window.h"
#include "platform/x11_test_support.h"


namespace platform {
namespace {

using testing_x11::ClientWindow;

TEST(FrontWindowsX11, ReadsTheActiveWindowsApplicationAndActivatesItThroughTheWindowManager) {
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

}  // namespace
}  // namespace platform

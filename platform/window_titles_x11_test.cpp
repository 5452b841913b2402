/*
 * Runs the X11 window titles against a private server, with the test playing the window manager.
 * The helpers write root and window properties over short connections of their own, and the test
 * compares what front and stacked read back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window_titles.h"
#include "platform/x11_test_support.h"

namespace platform {
namespace {

using testing_x11::ClientWindow;

// What a window manager keeps on the root window: the managed windows,
// bottom to top.
void set_stacking(const std::vector<unsigned long>& windows) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False),
                  XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(windows.data()),
                  static_cast<int>(windows.size()));
  // Closing sends the buffered request and waits for the server to handle it, so the property is
  // in place when the helper returns.
  XCloseDisplay(display);
}

void set_title(unsigned long window, const std::string& title, bool utf8) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  if (utf8) {
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  } else {
    XStoreName(display, window, title.c_str());
  }
  XCloseDisplay(display);
}

TEST(WindowTitlesX11, TheFrontWindowAndTheStackWithTitlesAndClasses) {
  // The server comes first because it sets DISPLAY, which the keeper's connection uses.
  // Destruction runs the other way round, so the keeper disconnects before the server is ended.
  testing_x11::PrivateXServer server;
  testing_x11::DisplayKeeper keeper;
  ASSERT_TRUE(keeper.ok());
  auto& titles = desktop_window_titles();
  EXPECT_EQ(titles.front(), std::nullopt);
  EXPECT_TRUE(titles.stacked().empty());

  ClientWindow browser("Navigator", "firefox-esr");
  ClientWindow terminal("xterm", "XTerm");
  set_title(browser.id(), "Clip \u2014 Mozilla Firefox", true);
  set_title(terminal.id(), "ada@host: ~", false);
  // The terminal is on top while the browser is made active, so a front window taken from the
  // stack would fail the check.
  set_stacking({browser.id(), terminal.id()});
  browser.make_active();

  EXPECT_EQ(titles.front(), (TitledWindow{browser.id(), "Navigator", "firefox-esr", "Clip \u2014 Mozilla Firefox"}));
  EXPECT_EQ(titles.stacked(),
            (std::vector<TitledWindow>{{browser.id(), "Navigator", "firefox-esr", "Clip \u2014 Mozilla Firefox"},
                                       {terminal.id(), "xterm", "XTerm", "ada@host: ~"}}));
}

}  // namespace
}  // namespace platform

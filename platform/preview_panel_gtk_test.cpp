// The preview panel on a real X server.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/preview_panel.h"
#include "platform/x11_test_support.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Runs GTK's loop until `done` holds, at most five seconds.
bool pump_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The condition is tested before the deadline, so one that came true in the last pass still
  // counts, and one that already holds returns without running the loop.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (gtk_events_pending()) gtk_main_iteration();
    g_usleep(5000);
  }
  return true;
}

// g_filename_to_uri needs an absolute path and gives null for a relative one; the callers build
// theirs from a folder under /tmp.
std::string file_url_of(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri;
  g_free(uri);
  return out;
}

// The top-level X windows of this process that are mapped, by WM_NAME.
::Window mapped_window(Display* display, const std::string& title) {
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  ::Window found = 0;
  // XQueryTree lists the direct children of the root, so a window that a window manager had put
  // inside a frame would not be found.
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    // A window can disappear between the listing and this call; one whose attributes cannot be
    // read is skipped like an unmapped one.
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

// Tells whether the window's _NET_WM_STATE list holds the named atom. A window without the
// property gives no data and therefore false.
bool has_state(Display* display, ::Window window, const char* state) {
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  bool found = false;
  // The length 32 counts 32-bit units, so up to 32 atoms are read.
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 32, False, XA_ATOM, &type,
                         &format, &items, &after, &data) == Success &&
      data) {
    const Atom wanted = XInternAtom(display, state, False);
    // Xlib hands format 32 items over as an array of longs, even where a long has 64 bits, so the
    // data can be read as Atom values.
    for (unsigned long i = 0; i < items; ++i) found |= reinterpret_cast<Atom*>(data)[i] == wanted;
    XFree(data);
  }
  return found;
}

// Follows one panel through its life: hidden, shown empty, given an image, switched to text,
// hidden again. Window changes are awaited with pump_until because the server handles them
// asynchronously, while content() is read directly because reload sets it before returning.
TEST(PreviewPanelOnX, ShowsAnImageAboveOtherWindowsWithoutTakingTheFocus) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test runs Xvfb)";
  testing_x11::PrivateXServer server;
  testing_x11::DisplayKeeper keeper;
  ASSERT_TRUE(keeper.ok());
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());

  char pattern[] = "/tmp/vantrel-preview-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  // An image whatever its name says, and a text file.
  const std::string image = dir + "/picture.data", text = dir + "/readme.md";
  // Larger than the panel in both directions, so loading it has to scale it down.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1200, 600);
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf, image.c_str(), "png", nullptr, nullptr));
  g_object_unref(pixbuf);
  std::ofstream(text) << "# Notes\nfirst line\n";

  // The window the user works in holds the keyboard focus.
  ::Window work = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 200, 0, 0, 0);
  XMapWindow(display, work);
  XSync(display, False);
  // The server refuses the focus to a window that is not viewable (BadMatch), so the mapping must
  // be complete before XSetInputFocus.
  ASSERT_TRUE(pump_until([&] {
    XWindowAttributes a{};
    return XGetWindowAttributes(display, work, &a) && a.map_state == IsViewable;
  }));
  XSetInputFocus(display, work, RevertToParent, CurrentTime);
  XSync(display, False);

  PreviewPanel* panel = desktop_preview_panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->visible());
  // Shown before it has an item: the order of order_front and reload is free, and the window picks
  // up the image while open.
  panel->order_front();
  panel->reload({file_url_of(image)});
  ASSERT_TRUE(pump_until([&] { return mapped_window(display, "Preview") != 0; }));
  const ::Window shown = mapped_window(display, "Preview");
  EXPECT_TRUE(panel->visible());
  EXPECT_EQ(panel->content().kind, PreviewContent::Kind::Image);
  EXPECT_EQ(panel->content().title, "picture.data");

  EXPECT_TRUE(has_state(display, shown, "_NET_WM_STATE_ABOVE"));
  XWMHints* hints = XGetWMHints(display, shown);
  ASSERT_NE(hints, nullptr);
  // The input field means something only when InputHint is set, so the flag is checked first.
  // False there asks the window manager not to give the window the keyboard.
  EXPECT_TRUE(hints->flags & InputHint);
  EXPECT_FALSE(hints->input);
  XFree(hints);
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // The hints are only a request; this checks the outcome, that the focus is still where it was
  // put before the panel opened.
  EXPECT_EQ(focus, work);

  // Reloaded while visible, so the panel has to swap the image for the text in the same window.
  panel->reload({file_url_of(text)});
  EXPECT_EQ(panel->content().kind, PreviewContent::Kind::Text);
  EXPECT_EQ(panel->content().text, "# Notes\nfirst line\n");

  panel->order_out();
  // Hiding reaches the server later than the call returns, so the unmapping is awaited, while
  // visible() reads GTK's own flag.
  EXPECT_TRUE(pump_until([&] { return mapped_window(display, "Preview") == 0; }));
  EXPECT_FALSE(panel->visible());
  XDestroyWindow(display, work);
  XSync(display, False);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace platform

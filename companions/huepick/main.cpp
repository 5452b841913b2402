// huepick: lets the user pick one colour anywhere on the screen and prints
// it as "#RRGGBB" and a line feed (exit status 0). Escape cancels: nothing
// is printed, exit status 1.
//
// The program grabs the pointer (with a crosshair cursor) and the keyboard
// of the X display. A click of any button reads the pixel under the pointer
// from the root window; the 8-bit components of the screen are taken as the
// sRGB values. Arguments are ignored (the application passes one that says
// nothing). A display that cannot be opened or grabbed ends with status 1,
// as a cancel does, with a message on standard error.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "companions/huepick/huepick.h"

namespace {

// Another client may hold a grab for a moment (a menu closing, a key
// release): the grab is tried again for a while before giving up.
constexpr auto kGrabPatience = std::chrono::seconds(3);

template <class Grab>
bool grab_with_patience(Grab grab) {
  const auto deadline = std::chrono::steady_clock::now() + kGrabPatience;
  for (;;) {
    if (grab() == GrabSuccess) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::poll(nullptr, 0, 20);
  }
}

// The colour line of the root window's pixel at (x, y), or none when the
// pixel cannot be read.
std::optional<std::string> pixel_line(Display* display, Window root, int x, int y) {
  XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  std::optional<std::string> line;
  if (image->red_mask != 0 && image->green_mask != 0 && image->blue_mask != 0) {
    line = huepick::color_line(huepick::channel(pixel, image->red_mask), huepick::channel(pixel, image->green_mask),
                               huepick::channel(pixel, image->blue_mask));
  } else {
    // A visual without channel masks (a colour map): ask the server for the
    // entry's colour, 16 bits a component.
    XColor color{};
    color.pixel = pixel;
    XQueryColor(display, DefaultColormap(display, DefaultScreen(display)), &color);
    line = huepick::color_line(color.red / 65535.0, color.green / 65535.0, color.blue / 65535.0);
  }
  XDestroyImage(image);
  return line;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("huepick: cannot open the display\n", stderr);
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  const Cursor crosshair = XCreateFontCursor(display, XC_crosshair);
  const bool pointer = grab_with_patience([&] {
    return XGrabPointer(display, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, crosshair,
                        CurrentTime);
  });
  const bool keyboard = pointer && grab_with_patience([&] {
                          return XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
                        });
  if (!keyboard) {
    std::fputs("huepick: cannot grab the pointer and keyboard\n", stderr);
    XCloseDisplay(display);
    return 1;
  }

  int status = 1;
  for (bool done = false; !done;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == KeyPress) {
      done = XLookupKeysym(&event.xkey, 0) == XK_Escape;
    } else if (event.type == ButtonPress) {
      if (auto line = pixel_line(display, root, event.xbutton.x_root, event.xbutton.y_root)) {
        std::fputs(line->c_str(), stdout);
        status = 0;
      }
      done = true;
    }
  }
  XUngrabKeyboard(display, CurrentTime);
  XUngrabPointer(display, CurrentTime);
  XFreeCursor(display, crosshair);
  XCloseDisplay(display);
  std::fflush(stdout);
  return status;
}

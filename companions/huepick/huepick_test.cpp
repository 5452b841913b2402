// The colour sampler: its rounding as a table, and the program itself on an
// X server of the test's own (its grabs would otherwise take the pointer and
// keyboard from the other tests on the suite's display), picking with a
// click and cancelling with Escape, both typed through XTest.
// gtest before the X11 headers, whose macros (None, Bool) it would trip on.
#include <gtest/gtest.h>

#include "companions/huepick/huepick.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <future>
#include <limits>
#include <string>

#include "platform/process.h"
#include "platform/x11_test_support.h"

namespace {

using namespace std::chrono_literals;

TEST(HuepickRounding, ScalesRoundsHalvesAwayFromZeroAndClamps) {
  const struct {
    double value;
    int byte;
  } cases[] = {
      {0.0, 0x00},   {1.0, 0xFF},   {0.5, 0x80},  // 127.5 rounds up
      {0.2, 0x33},   {0.498, 0x7F}, {1.0 / 255, 0x01},
      {-0.25, 0x00}, {1.7, 0xFF},   {std::numeric_limits<double>::quiet_NaN(), 0x00},
  };
  for (const auto& c : cases) EXPECT_EQ(huepick::component_byte(c.value), c.byte) << c.value;
  EXPECT_EQ(huepick::color_line(1.0, 0.5, 0.0), "#FF8000\n");
  EXPECT_EQ(huepick::color_line(-1.0, 2.0, 0.0392), "#00FF0A\n");
}

TEST(HuepickRounding, ReadsChannelsThroughTheirMasks) {
  EXPECT_EQ(huepick::color_line(huepick::channel(0x12AB7F, 0xFF0000), huepick::channel(0x12AB7F, 0x00FF00),
                                huepick::channel(0x12AB7F, 0x0000FF)),
            "#12AB7F\n");
  // 5-6-5 bits: full red, green 31 of 63 (125.48 of 255), no blue.
  const unsigned long pixel = (31UL << 11) | (31UL << 5);
  EXPECT_EQ(huepick::color_line(huepick::channel(pixel, 0xF800), huepick::channel(pixel, 0x07E0),
                                huepick::channel(pixel, 0x001F)),
            "#FF7D00\n");
}

// A display of the test's own with one window of a known colour at the
// top-left corner, and the sampler started on it.
class OnARealXServer : public ::testing::Test {
 protected:
  static constexpr unsigned long kPixel = 0x12AB7F;

  void SetUp() override {
    ASSERT_TRUE(keeper_.ok());
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    const Window root = DefaultRootWindow(display_);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = kPixel;
    window_ = XCreateWindow(display_, root, 0, 0, 200, 200, 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display_, window_);
    XSync(display_, False);
    ASSERT_TRUE(poll_until([&] { return root_pixel(50, 50) == kPixel; })) << "the window never showed";
  }
  void TearDown() override {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }

  template <class Condition>
  static bool poll_until(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      ::poll(nullptr, 0, 20);
    }
    return true;
  }

  unsigned long root_pixel(int x, int y) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return ~0UL;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }

  // Starts the sampler as the application does and waits until it holds the
  // keyboard (which it grabs after the pointer).
  std::future<sorvane::Result<platform::Output>> start_sampler() {
    auto run = std::async(std::launch::async, [] {
      return platform::run_program(platform::Command{HUEPICK, {std::string("--key=") + VANTREL_HUEPICK_KEY}});
    });
    const bool grabbed = poll_until([&] {
      if (run.wait_for(0s) == std::future_status::ready) return true;  // ended early: the test sees why
      const int answer =
          XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync, CurrentTime);
      if (answer == GrabSuccess) XUngrabKeyboard(display_, CurrentTime);
      XSync(display_, False);
      return answer == AlreadyGrabbed;
    });
    EXPECT_TRUE(grabbed) << "the sampler never grabbed the keyboard";
    return run;
  }

  static platform::Output finished(std::future<sorvane::Result<platform::Output>>& run) {
    EXPECT_EQ(run.wait_for(10s), std::future_status::ready) << "the sampler did not end";
    auto output = run.get();
    EXPECT_TRUE(output) << output.error();
    return output ? *output : platform::Output{};
  }

  platform::testing_x11::PrivateXServer server_;
  platform::testing_x11::DisplayKeeper keeper_;
  Display* display_ = nullptr;
  Window window_ = 0;
};

TEST_F(OnARealXServer, AClickPrintsThePixelUnderThePointer) {
  auto run = start_sampler();
  XTestFakeMotionEvent(display_, 0, 50, 60, CurrentTime);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XSync(display_, False);
  const auto output = finished(run);
  EXPECT_EQ(output.out, "#12AB7F\n");
  EXPECT_EQ(output.status.code, 0);
}

TEST_F(OnARealXServer, EscapePrintsNothingAndExitsWithOne) {
  auto run = start_sampler();
  platform::testing_x11::Typist typist;
  typist.chord({XK_Escape});
  const auto output = finished(run);
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(output.status.code, 1);
}

}  // namespace

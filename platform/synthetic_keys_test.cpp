#include "platform/synthetic_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/fake_synthetic_keys.h"
#include "platform/x11_test_support.h"

#include <X11/keysym.h>

namespace platform {
namespace {

using Events = std::vector<SyntheticKeyEvent>;

TEST(SyntheticKeys, TheFakeRecordsTheChordAroundTheHeldModifiers) {
  struct Case {
    const char* name;
    KeyChord chord;
    std::vector<KeySymbol> held;
    Events expected;
  };
  const Case cases[] = {
      {"paste", {XK_v, kKeyControl}, {}, {{XK_Control_L, true}, {XK_v, true}, {XK_v, false}, {XK_Control_L, false}}},
      {"copy with shift and alt held",
       {XK_c, kKeyControl},
       {XK_Shift_L, XK_Alt_R},
       {{XK_Shift_L, false},
        {XK_Alt_R, false},
        {XK_Control_L, true},
        {XK_c, true},
        {XK_c, false},
        {XK_Control_L, false},
        {XK_Shift_L, true},
        {XK_Alt_R, true}}},
      {"two modifiers, reversed on release",
       {XK_t, kKeySuper | kKeyControl},
       {},
       {{XK_Control_L, true}, {XK_Super_L, true}, {XK_t, true}, {XK_t, false}, {XK_Super_L, false},
        {XK_Control_L, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSyntheticKeys keys;
    keys.held = c.held;
    ASSERT_TRUE(keys.send_chord(c.chord));
    EXPECT_EQ(keys.events(), c.expected);
    EXPECT_EQ(keys.chords(), std::vector<KeyChord>{c.chord});
  }
  RecordingSyntheticKeys failing;
  failing.failure = "no X display";
  auto sent = failing.send_chord({XK_v, kKeyControl});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "no X display");
  EXPECT_TRUE(failing.events().empty());
}

// A window with the keyboard focus that reads key presses with the
// modifier state they arrived with.
class StateClient {
 public:
  StateClient() : display_(XOpenDisplay(nullptr)) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    XEvent event;
    do {
      XWindowEvent(display_, window_, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  ~StateClient() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  // The modifier state of the first press of `key` (none within 10 s).
  std::optional<unsigned> wait_for(KeySym key) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == key) return event.xkey.state;
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&fd, 1, 50);
    }
    return std::nullopt;
  }
  bool is_down(KeySym key) {
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    const KeyCode code = XKeysymToKeycode(display_, key);
    return keys[code / 8] & (1 << (code % 8));
  }

 private:
  Display* display_;
  ::Window window_;
};

TEST(SyntheticKeys, XTestTypesTheChordWithoutTheUsersShiftAndGivesItBack) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  testing_x11::PrivateXServer server;
  testing_x11::DisplayKeeper keeper;
  ASSERT_TRUE(keeper.ok());
  StateClient client;
  testing_x11::Typist user;
  user.press(XK_Shift_L);

  ASSERT_TRUE(synthetic_keys().send_chord({XK_v, kKeyControl}));
  const std::optional<unsigned> state = client.wait_for(XK_v);
  ASSERT_TRUE(state.has_value()) << "the V never reached the focused window";
  EXPECT_TRUE(*state & ControlMask);
  EXPECT_FALSE(*state & ShiftMask);
  EXPECT_TRUE(client.is_down(XK_Shift_L)) << "the user's Shift was not pressed again";
  EXPECT_FALSE(client.is_down(XK_Control_L));
  user.release(XK_Shift_L);
}

}  // namespace
}  // namespace platform

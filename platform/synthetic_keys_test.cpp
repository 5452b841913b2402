/*
 * Checks the chord sequence at two levels. The first test compares the complete event list of the
 * recording fake, which needs no display; the second sends a real chord through XTest and asks a
 * focused client what arrived. The second is skipped when DISPLAY is unset.
 */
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
       {{XK_Control_L, true},
        {XK_Super_L, true},
        {XK_t, true},
        {XK_t, false},
        {XK_Super_L, false},
        {XK_Control_L, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own recorder, because the comparisons below expect exactly one chord's
    // events.
    RecordingSyntheticKeys keys;
    keys.held = c.held;
    ASSERT_TRUE(keys.send_chord(c.chord));
    EXPECT_EQ(keys.events(), c.expected);
    EXPECT_EQ(keys.chords(), std::vector<KeyChord>{c.chord});
  }
  // A failing send has to pass the error text on and leave the event list empty.
  RecordingSyntheticKeys failing;
  failing.failure = "no X display";
  auto sent = failing.send_chord({XK_v, kKeyControl});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "no X display");
  EXPECT_TRUE(failing.events().empty());
}

TEST(SyntheticKeys, XTestTypesTheChordWithoutTheUsersShiftAndGivesItBack) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  // Declared first, so the server is destroyed last, after the keeper, the client and the typist.
  testing_x11::PrivateXServer server;
  testing_x11::DisplayKeeper keeper;
  ASSERT_TRUE(keeper.ok());
  testing_x11::FocusedClient client;
  testing_x11::Typist user;
  // Shift goes down before the chord, so send_chord finds it among the held modifiers.
  user.press(XK_Shift_L);

  ASSERT_TRUE(synthetic_keys().send_chord({XK_v, kKeyControl}));
  ASSERT_TRUE(client.wait_for(XK_v)) << "the V never reached the focused window";
  // The state is read only once the V has arrived: Control must be set in it and Shift clear,
  // which shows that Shift was released before the key was typed.
  EXPECT_TRUE(client.last_state() & ControlMask);
  EXPECT_FALSE(client.last_state() & ShiftMask);
  EXPECT_TRUE(client.is_down(XK_Shift_L)) << "the user's Shift was not pressed again";
  EXPECT_FALSE(client.is_down(XK_Control_L));
  user.release(XK_Shift_L);
}

}  // namespace
}  // namespace platform

/*
 * Plays scripted key presses through the tap filter and the recognisers on a hand-moved clock, and
 * checks which bindings fire and which key downs are swallowed. A test first stores its bindings
 * through the accelerator parser; run() then translates each step into a tap event, asks the
 * filter and hands the same event to the recognisers. Held keys, pending presses and the clock
 * live in the fixture and carry over from one run to the next, so the table-driven tests release
 * their keys after each case.
 */
#include "shortcut_handler/key_recognition.h"

#include <gtest/gtest.h>

#include <sstream>

namespace shortcut_handler {
namespace {

using namespace std::chrono_literals;

// The two keys of a modifier have codes of their own, which is what lets the cases tell left from
// right.
constexpr std::uint16_t kLCmd = 55, kRCmd = 54, kLShift = 56, kRShift = 60, kLCtrl = 59, kRCtrl = 62, kLAlt = 58;
constexpr std::uint16_t kA = 0, kJ = 38, kK = 40, kP = 35, kQ = 12;

// One press or release, after the clock moved by `after`.
struct Step {
  std::uint16_t key;
  bool pressed;
  std::chrono::nanoseconds after{0};
};
Step down(std::uint16_t key, std::chrono::nanoseconds after = 0ns) { return {key, true, after}; }
Step up(std::uint16_t key, std::chrono::nanoseconds after = 0ns) { return {key, false, after}; }

struct Outcome {
  std::vector<std::string> fired;
  std::vector<bool> swallowed;  // one answer per key down, in order
};

class Recognisers : public ::testing::Test {
 protected:
  void bind(std::string name, std::string accel, BindingKind kind = BindingKind::Combo, bool ambi = true,
            bool global = true) {
    auto binding = parse_binding(BindingSpec{name, accel, name, global, ambi, kind});
    // ASSERT_TRUE returns from bind only: after a failed parse the test is marked failed but
    // carries on without the binding.
    ASSERT_TRUE(binding) << accel;
    registry.store(*binding);
  }

  // The filter must answer before shortcut_step sees the event: the second key of a chord is
  // swallowed because the chord is still pending, and shortcut_step ends it.
  Outcome run(const std::vector<Step>& steps) {
    Outcome outcome;
    for (const Step& step : steps) {
      clock += step.after;
      const TapEvent event = translator.translate(step.key, step.pressed);
      const bool swallow = event_tap_filter(context, event);
      // Modifier presses arrive as FlagsChanged and add no answer, so command, K, P gives two
      // entries, not three.
      if (event.kind == TapKind::KeyDown) outcome.swallowed.push_back(swallow);
      for (auto& name : shortcut_step(context, event)) outcome.fired.push_back(std::move(name));
    }
    return outcome;
  }

  ShortcutRegistry registry;
  ModifierSides sides;
  PendingCell<PendingChord> chord;
  PendingCell<PendingDoubleTap> double_tap;
  PendingCell<PendingAkimbo> akimbo;
  std::atomic<bool> disengaged{false};
  std::atomic<bool> guard{false};
  std::chrono::steady_clock::time_point clock{};
  std::ostringstream out;
  // Remembers the keys held between runs; a key left down by one case would add its flag to the
  // events of the next.
  TapTranslator translator;
  // The context points at the members above, and its clock reads `clock` at each call, so a step's
  // delay counts at once.
  RecognitionContext context{
      &registry, &sides, &chord, &double_tap, &akimbo, &disengaged, &guard, [this] { return clock; }, &out};
};

using Names = std::vector<std::string>;

struct ScriptCase {
  const char* what;
  std::vector<Step> steps;
  Names fired;
};

// Both keys must be down together, but there is no time limit between them: a gap of 2 s still
// fires. Releasing them afterwards does not fire again.
TEST_F(Recognisers, AkimboFiresOnTheSecondSideWithNothingElseHeld) {
  bind("instantSend", "akimbo:cmd", BindingKind::Akimbo);
  const std::vector<ScriptCase> cases = {
      {"left then right", {down(kLCmd), down(kRCmd, 2s)}, {"instantSend"}},
      {"right then left", {down(kRCmd), down(kLCmd)}, {"instantSend"}},
      {"held on, released", {down(kLCmd), down(kRCmd), up(kRCmd), up(kLCmd)}, {"instantSend"}},
      {"left, release, right", {down(kLCmd), up(kLCmd), down(kRCmd)}, {}},
      {"another modifier held", {down(kLShift), down(kLCmd), down(kRCmd)}, {}},
      {"one side twice", {down(kLCmd), up(kLCmd), down(kLCmd)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(c.steps).fired, c.fired);
    run({up(kLCmd), up(kRCmd), up(kLShift)});
    // Drops a first press that a case may have left waiting for its other side.
    akimbo.clear();
  }
}

// The window runs from press to press and includes its end: 200 ms down plus 200 ms up makes 400
// ms and fires, 200 ms plus 250 ms makes 450 ms and does not.
TEST_F(Recognisers, DoubleTapWithinTheWindowFires) {
  bind("tapShift", "double_tap:shift", BindingKind::DoubleTap);
  bind("tapRightCmd", "double_tap:r_cmd", BindingKind::DoubleTap, /*ambi=*/false);
  const std::vector<ScriptCase> cases = {
      {"quick", {down(kLShift), up(kLShift, 100ms), down(kLShift, 100ms)}, {"tapShift"}},
      {"exactly 400 ms", {down(kLShift), up(kLShift, 200ms), down(kLShift, 200ms)}, {"tapShift"}},
      {"over 450 ms", {down(kLShift), up(kLShift, 200ms), down(kLShift, 250ms)}, {}},
      {"a letter between", {down(kLShift), up(kLShift), down(kA), up(kA), down(kLShift)}, {}},
      {"ambi: either side", {down(kLShift), up(kLShift), down(kRShift)}, {"tapShift"}},
      {"another modifier held", {down(kLCtrl), down(kLShift), up(kLShift), down(kLShift)}, {}},
      {"right command twice", {down(kRCmd), up(kRCmd), down(kRCmd)}, {"tapRightCmd"}},
      {"left command twice", {down(kLCmd), up(kLCmd), down(kLCmd)}, {}},
      {"right, then left command", {down(kRCmd), up(kRCmd), down(kLCmd)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(c.steps).fired, c.fired);
    run({up(kLShift), up(kRShift), up(kLCmd), up(kRCmd), up(kLCtrl)});
    // One second is longer than the 400 ms window, so no press of this case can pair with one of
    // the next.
    clock += 1s;
    double_tap.clear();
  }
}

// Any key down after the first step ends the chord, whether it matches, is wrong, comes late or
// comes with a modifier; only the matching one is swallowed and fires.
TEST_F(Recognisers, ChordSwallowsBothStepsAndFiresOnTheSecond) {
  bind("chordP", "cmd+k -> p", BindingKind::Chord);
  struct Case {
    const char* what;
    std::vector<Step> steps;
    Names fired;
    std::vector<bool> swallowed;
  };
  const std::vector<Case> cases = {
      {"second key within 5 s", {down(kLCmd), down(kK), up(kK), up(kLCmd), down(kP, 4s)}, {"chordP"}, {true, true}},
      {"another key cancels",
       {down(kLCmd), down(kK), up(kK), up(kLCmd), down(kQ), up(kQ), down(kP)},
       {},
       {true, false, false}},
      {"5 s and 1 ns later", {down(kLCmd), down(kK), up(kK), up(kLCmd), down(kP, 5s + 1ns)}, {}, {true, false}},
      {"second key with a modifier", {down(kLCmd), down(kK), up(kK), down(kP)}, {}, {true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = run(c.steps);
    EXPECT_EQ(outcome.fired, c.fired);
    EXPECT_EQ(outcome.swallowed, c.swallowed);
    EXPECT_FALSE(chord.get()) << "every case ends the chord";
    run({up(kP), up(kLCmd)});
  }

  // The flag stays set for the rest of the test, so this part follows the table. With chords
  // disengaged even the first step passes through, and no chord becomes pending.
  disengaged = true;
  const Outcome outcome = run({down(kLCmd), down(kK), up(kK), up(kLCmd), down(kP)});
  EXPECT_EQ(outcome.swallowed, (std::vector<bool>{false, false}));
  EXPECT_TRUE(outcome.fired.empty());
  EXPECT_FALSE(chord.get());
}

// The held modifiers must match exactly: left command with shift and J neither fires nor is
// swallowed.
TEST_F(Recognisers, SideSpecificCombosMatchOnlyTheirSide) {
  bind("leftJ", "l_cmd+j", BindingKind::Combo, /*ambi=*/false);
  bind("hotKey", "alt+space");  // a system hot key
  bind("localQ", "l_cmd+q", BindingKind::Combo, /*ambi=*/false, /*global=*/false);
  struct Case {
    const char* what;
    std::vector<Step> steps;
    Names fired;
    std::vector<bool> swallowed;
  };
  const std::vector<Case> cases = {
      {"left command", {down(kLCmd), down(kJ)}, {"leftJ"}, {true}},
      {"right command", {down(kRCmd), down(kJ)}, {}, {false}},
      {"no command", {down(kJ)}, {}, {false}},
      {"extra modifier", {down(kLCmd), down(kLShift), down(kJ)}, {}, {false}},
      {"ambi combo is left to the hot keys", {down(kLAlt), down(49)}, {}, {false}},
      {"not global", {down(kLCmd), down(kQ)}, {}, {false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = run(c.steps);
    EXPECT_EQ(outcome.fired, c.fired);
    EXPECT_EQ(outcome.swallowed, c.swallowed);
    // Releases the keys of all the cases; the release of a key that is not down changes nothing
    // held.
    run({up(kJ), up(kQ), up(49), up(kLCmd), up(kRCmd), up(kLShift), up(kLAlt)});
  }
  disengaged = true;
  EXPECT_EQ(run({down(kLCmd), down(kJ)}).swallowed, std::vector<bool>{true}) << "combos do not depend on chords";
}

TEST_F(Recognisers, PasteGuardClearsOnlyOnACopyModifierPress) {
  struct Case {
    const char* what;
    bool guard_before;
    std::vector<Step> steps;
    bool guard_after;
  };
  const std::vector<Case> cases = {
      {"left control", true, {down(kLCtrl)}, false},
      {"right control", true, {down(kRCtrl)}, false},
      {"command", true, {down(kLCmd)}, true},
      {"a letter", true, {down(kA)}, true},
      {"control, guard not set", false, {down(kLCtrl)}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each case, since the output is compared whole.
    out.str("");
    guard = c.guard_before;
    run(c.steps);
    EXPECT_EQ(guard.load(), c.guard_after);
    // The line is printed only when a set guard gets cleared; control pressed with the guard
    // already off prints nothing.
    const bool cleared = c.guard_before && !c.guard_after;
    EXPECT_EQ(out.str(), cleared ? "[vantrel]: prevented false guard!\n" : "");
    run({up(kLCtrl), up(kRCtrl), up(kLCmd), up(kA)});
  }
  guard = true;
  run({down(kLCtrl)});
  // The press has just cleared the guard, so it is set again before the release. Both events are
  // FlagsChanged, and the control bit in the flag word tells them apart.
  guard = true;
  run({up(kLCtrl)});
  EXPECT_TRUE(guard) << "a release does not clear it";
}

TEST_F(Recognisers, TranslatorKeepsAModifierHeldWhileEitherKeyIsDown) {
  EXPECT_EQ(translator.translate(kLCmd, true), (TapEvent{0x100000, kLCmd, TapKind::FlagsChanged}));
  EXPECT_EQ(translator.translate(kRCmd, true), (TapEvent{0x100000, kRCmd, TapKind::FlagsChanged}));
  // Right command is still down, so the flag survives the release of the left key and goes only
  // with the last one.
  EXPECT_EQ(translator.translate(kLCmd, false), (TapEvent{0x100000, kLCmd, TapKind::FlagsChanged}));
  EXPECT_EQ(translator.translate(kJ, true), (TapEvent{0x100000, kJ, TapKind::KeyDown}));
  EXPECT_EQ(translator.translate(kRCmd, false), (TapEvent{0, kRCmd, TapKind::FlagsChanged}));
  EXPECT_EQ(translator.translate(kUnknownKey, false), (TapEvent{0, kUnknownKey, TapKind::KeyUp}));
}

TEST_F(Recognisers, SwallowKeysAreTheFirstStepsAndAPendingChordsSecondKey) {
  bind("leftJ", "l_cmd+j", BindingKind::Combo, /*ambi=*/false);
  bind("hotKey", "alt+space");
  bind("chordP", "cmd+k -> p", BindingKind::Chord);
  bind("tapShift", "double_tap:shift", BindingKind::DoubleTap);
  // Sorted by key code, J (38) before K (40). The hot key and the double tap are absent because
  // the filter does not swallow them.
  const std::vector<SwallowKey> idle = {{kJ, 0x100000}, {kK, 0x100000}};
  EXPECT_EQ(swallow_keys(context), idle);
  // Command is still held here, yet P is already listed, with mask 0, because the chord is
  // pending. Its code 35 puts it first.
  run({down(kLCmd), down(kK)});
  EXPECT_EQ(swallow_keys(context), (std::vector<SwallowKey>{{kP, 0}, {kJ, 0x100000}, {kK, 0x100000}}));
}

}  // namespace
}  // namespace shortcut_handler

// The key filter runs for every key while the keyboard waits for its answer;
// one recogniser step runs for every key on the shortcut thread. Both over
// 100 bindings of every kind. Goal: under 5 µs per event each.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "shortcut_handler/key_recognition.h"

namespace {

using namespace shortcut_handler;

struct Bench {
  Bench() {
    for (int i = 0; i < 100; ++i) {
      const std::string name = "binding" + std::to_string(i);
      const std::string letter(1, static_cast<char>('a' + i % 26));
      BindingSpec spec{name, "", name, true, true, BindingKind::Combo};
      switch (i % 4) {
        case 0:
          spec.accel = "l_cmd+shift+" + letter;
          spec.ambi = false;
          break;
        case 1:
          spec.accel = "cmd+alt+" + letter + " -> " + letter;
          spec.kind = BindingKind::Chord;
          break;
        case 2: spec.accel = "ctrl+" + letter; break;
        case 3:
          spec.accel = "double_tap:r_shift";
          spec.kind = BindingKind::DoubleTap;
          break;
      }
      if (auto binding = parse_binding(spec)) registry.store(*binding);
    }
  }
  ShortcutRegistry registry;
  ModifierSides sides;
  PendingCell<PendingChord> chord;
  PendingCell<PendingDoubleTap> double_tap;
  PendingCell<PendingAkimbo> akimbo;
  std::atomic<bool> disengaged{false};
  std::atomic<bool> guard{false};
  std::ostringstream out;
  RecognitionContext context{&registry, &sides, &chord, &double_tap, &akimbo, &disengaged, &guard, {}, &out};
};

// A letter typed with command held: no binding matches, every one is looked at.
const TapEvent kTyped{0x100000, 8, TapKind::KeyDown};

void BM_Filter(benchmark::State& state) {
  Bench bench;
  for (auto _ : state) benchmark::DoNotOptimize(event_tap_filter(bench.context, kTyped));
}
BENCHMARK(BM_Filter);

void BM_RecogniserStep(benchmark::State& state) {
  Bench bench;
  for (auto _ : state) benchmark::DoNotOptimize(shortcut_step(bench.context, kTyped));
}
BENCHMARK(BM_RecogniserStep);

}  // namespace

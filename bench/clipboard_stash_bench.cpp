// set_stash and use_stash on the in-memory pasteboard: the instant-send
// shortcut stashes before its synthetic copy, which must arrive within the
// 500 ms arming window. Goals: under 150 ms for a 3840x2160 PNG, under 5 ms
// for 1 MB of text.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>

#include "bench/screenshot_png.h"
#include "clipboard/clipboard.h"

namespace {

// A 3840x2160 picture with gradients and some noise, as PNG: about what a
// screenshot of a busy screen weighs.
const std::string& screenshot_png() {
  static const std::string png = ::screenshot_png(3840, 2160, 15, 9);
  return png;
}

platform::PasteboardContents contents_of(std::string_view kind) {
  platform::PasteboardContents contents;
  if (kind == "image") {
    contents.png = screenshot_png();
    contents.text = "a caption";
  } else {
    std::string text;
    while (text.size() < (1u << 20)) text += "The quick brown fox jumps over the lazy dog. ";
    contents.text = text.substr(0, 1u << 20);
  }
  return contents;
}

void stash_round(benchmark::State& state, std::string_view kind, bool restore) {
  const platform::PasteboardContents contents = contents_of(kind);
  clipboard::ClipboardStash stash;
  std::atomic<bool> own_write{false};
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh fake each round: it keeps every write, which is not the cost
    // being measured.
    auto fake = std::make_unique<platform::RecordingPasteboard>();
    platform::RecordingPasteboard& pasteboard = *fake;
    pasteboard.others_copy(contents);
    if (restore) clipboard::set_stash(stash, pasteboard);
    state.ResumeTiming();
    if (restore) {
      benchmark::DoNotOptimize(clipboard::use_stash(stash, pasteboard, own_write));
    } else {
      clipboard::set_stash(stash, pasteboard);
    }
    benchmark::DoNotOptimize(stash.entry.data);
  }
  state.counters["bytes"] = static_cast<double>(kind == "image" ? contents.png->size() : contents.text->size());
}

void BM_SetStashImage4K(benchmark::State& state) { stash_round(state, "image", false); }
void BM_UseStashImage4K(benchmark::State& state) { stash_round(state, "image", true); }
void BM_SetStashText1MB(benchmark::State& state) { stash_round(state, "text", false); }
void BM_UseStashText1MB(benchmark::State& state) { stash_round(state, "text", true); }

BENCHMARK(BM_SetStashImage4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UseStashImage4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetStashText1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UseStashText1MB)->Unit(benchmark::kMillisecond);

}  // namespace

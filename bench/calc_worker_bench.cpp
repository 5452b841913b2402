// A calculator question's round trip on our side: ask_calc_worker queues it,
// the worker writes it to the engine's pseudo-terminal, reads the answer up
// to the prompt one byte at a time and hands it back. The engine is the fake
// one, answering at once, so the figure is the worker's own cost plus the
// terminal. Goal: under 2 ms.
#include <benchmark/benchmark.h>

#include "platform/paths.h"
#include "search/calc_engine_test_support.h"
#include "search/calc_worker.h"

namespace {

void BM_CalcWorkerRoundTrip(benchmark::State& state) {
  search::testing::FakeEngineHome home;
  home.install();
  platform::paths().set_override(platform::Folder::AppData, home.dir());
  search::spawn_calc_worker();
  if (search::ask_calc_worker("1 + 1") != "2") {  // the engine starts here, outside the timing
    state.SkipWithError("the fake engine does not answer");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(search::ask_calc_worker(std::to_string(i) + " + 1"));
    ++i;
  }
}
BENCHMARK(BM_CalcWorkerRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

// One dictionary look-up of a common word through the real program, as the
// dictionary view asks for it while the user types: start lexlookup, let it
// open WordNet, find the entry and print it, and read its output. Goal:
// under 30 ms.
#include <benchmark/benchmark.h>

#include "platform/process.h"

namespace {

void BM_LexlookupCommonWord(benchmark::State& state) {
  const platform::Command command{LEXLOOKUP, {"--word=house"}};
  for (auto _ : state) {
    auto output = platform::run_program(command);
    if (!output || !output->status.success() || !output->out.starts_with("house | ")) {
      state.SkipWithError("lexlookup did not print the entry");
      return;
    }
    benchmark::DoNotOptimize(output->out.data());
  }
}
BENCHMARK(BM_LexlookupCommonWord)->Unit(benchmark::kMillisecond);

}  // namespace

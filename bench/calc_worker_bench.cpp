// The calculator as the launcher asks it: a question's round trip through
// the worker (queued, written to the engine's pseudo-terminal, the answer
// read up to the prompt one byte at a time) to the engine the program ships
// (companions/ptyworker, on libqalculate); the engine's start; and, side by
// side, libqalculate's own command-line calculator started per question
// ("qalc -t"), which is what a launcher without a resident engine would pay.
// Goals: round trip p50 <= 2 ms, p99 <= 10 ms; engine start <= 150 ms.
//
// The application data and libqalculate's data folder are a temporary
// folder of their own, so only the rates libqalculate ships are read.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "platform/process.h"
#include "search/calc_engine_test_support.h"
#include "search/calc_worker.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<const char*, 8> kQuestions{"2+3*4",           "1.5 * 4",        "15% of 80",
                                                "5 km to miles",   "20 eur to usd",  "today + 3 days",
                                                "sqrt(16) + 2^10", "0xff to decimal"};

search::CalcWorkerOptions real_engine() {
  search::CalcWorkerOptions options;
  options.engine_path = []() -> sorvane::Result<std::filesystem::path> { return std::filesystem::path(CALC_ENGINE); };
  options.log = [](const std::string&) {};
  return options;
}

// Percentiles of the timed iterations, in microseconds.
void report_percentiles(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  auto at = [&](double share) {
    return micros[std::min(micros.size() - 1, static_cast<std::size_t>(share * micros.size()))];
  };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}

void BM_CalcRoundTripRealEngine(benchmark::State& state) {
  search::testing::FakeEngineHome home;  // a private data folder only
  ::setenv("XDG_DATA_HOME", home.dir().c_str(), 1);
  search::CalcWorker worker(real_engine());
  if (worker.ask("1 + 1") != "2") {  // the engine starts here, outside the timing
    state.SkipWithError("the engine does not answer");
    return;
  }
  std::vector<double> micros;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(worker.ask(kQuestions[i++ % kQuestions.size()]));
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  report_percentiles(state, micros);
}
BENCHMARK(BM_CalcRoundTripRealEngine)->Unit(benchmark::kMicrosecond)->Iterations(4000);

// From the worker's first question to its answer: the engine's start (the
// program, libqalculate's definitions and rates, the first prompt) plus one
// small answer.
void BM_CalcEngineStart(benchmark::State& state) {
  search::testing::FakeEngineHome home;
  ::setenv("XDG_DATA_HOME", home.dir().c_str(), 1);
  std::vector<double> micros;
  for (auto _ : state) {
    search::CalcWorker worker(real_engine());
    const auto start = Clock::now();
    if (worker.ask("1 + 1") != "2") state.SkipWithError("the engine does not answer");
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  report_percentiles(state, micros);
}
BENCHMARK(BM_CalcEngineStart)->Unit(benchmark::kMillisecond)->Iterations(30);

// libqalculate's command-line calculator, one run per question.
void BM_QalcPerQuestion(benchmark::State& state) {
  search::testing::FakeEngineHome home;
  ::setenv("XDG_DATA_HOME", home.dir().c_str(), 1);
  std::vector<double> micros;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto run = platform::run_program({"qalc", {"-t", kQuestions[i++ % kQuestions.size()]}});
    if (!run || !run->status.success()) state.SkipWithError("qalc does not run");
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  report_percentiles(state, micros);
}
BENCHMARK(BM_QalcPerQuestion)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

// Matching a page command's name against the registered names: hits,
// misses, and the allocations a look-up makes (none expected; reported as
// the counter "allocs/lookup").
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "commands/command_names.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The pair above and below is malloc/free underneath; the compiler cannot see
// that through the replaced operators.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

std::vector<std::string> hits() {
  std::vector<std::string> names;
  for (const auto& entry : commands::kCommandNames) names.emplace_back(entry.name);
  return names;
}

// Near misses of every kind: changed last byte, upper-case first letter,
// trailing blank, and names of lengths no command has.
std::vector<std::string> misses() {
  std::vector<std::string> names;
  for (const auto& entry : commands::kCommandNames) {
    std::string name(entry.name);
    std::string last = name;
    last.back() = last.back() == 'z' ? 'y' : static_cast<char>(last.back() + 1);
    std::string upper = name;
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    names.push_back(last);
    names.push_back(upper);
    names.push_back(name + " ");
  }
  names.push_back("play");
  names.push_back(std::string(60, 'x'));
  return names;
}

void run(benchmark::State& state, const std::vector<std::string>& names, bool expect_found) {
  // Allocations are counted over one pass outside the timed loop, where
  // nothing but the look-ups runs.
  const long before = g_allocations.load();
  for (const auto& name : names) {
    if (commands::find_command(name).has_value() != expect_found) {
      state.SkipWithError("a name was not matched as expected");
      return;
    }
  }
  const long allocations = g_allocations.load() - before;

  for (auto _ : state) {
    for (const auto& name : names) benchmark::DoNotOptimize(commands::find_command(name));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
  state.counters["allocs/lookup"] = static_cast<double>(allocations) / static_cast<double>(names.size());
}

void BM_MatchHits(benchmark::State& state) {
  static const auto names = hits();
  run(state, names, true);
}
BENCHMARK(BM_MatchHits);

void BM_MatchMisses(benchmark::State& state) {
  static const auto names = misses();
  run(state, names, false);
}
BENCHMARK(BM_MatchMisses);

}  // namespace

// VInt encoding and decoding of a mix of small and large values, the form
// every index format uses for lengths, deltas and counts.

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "sorvane-common/vint.h"

namespace {

std::vector<uint64_t> values(size_t n) {
  std::mt19937_64 rng(42);
  std::vector<uint64_t> out(n);
  // Mostly short values, as in postings and section tables, a few wide ones.
  for (auto& v : out) v = rng() >> (8 + rng() % 56);
  return out;
}

void BM_VIntEncode(benchmark::State& state) {
  const auto input = values(4096);
  std::vector<uint8_t> out;
  out.reserve(input.size() * 10);
  for (auto _ : state) {
    out.clear();
    for (uint64_t v : input) sorvane::write_vint(v, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * input.size());
}
BENCHMARK(BM_VIntEncode);

void BM_VIntDecode(benchmark::State& state) {
  const auto input = values(4096);
  std::vector<uint8_t> encoded;
  for (uint64_t v : input) sorvane::write_vint(v, encoded);
  for (auto _ : state) {
    std::span<const uint8_t> cursor(encoded);
    uint64_t sum = 0;
    while (!cursor.empty()) sum += *sorvane::read_vint(cursor);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * input.size());
}
BENCHMARK(BM_VIntDecode);

}  // namespace

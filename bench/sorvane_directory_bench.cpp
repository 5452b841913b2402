// Re-opening a file that is already mapped: one cache lookup, no copy.
// Also the full miss path (open, fstat, mmap) for comparison.

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <benchmark/benchmark.h>

#include "sorvane/directory/mmap_directory.h"

namespace {

sorvane::MmapDirectory directory_with_file() {
  auto dir = sorvane::create_temp_mmap_directory();
  if (!dir) std::abort();
  auto w = dir->open_write("0123456789abcdef0123456789abcdef.store");
  if (!w) std::abort();
  const std::vector<uint8_t> body(1 << 20, 7);
  if (!w->write_all(body) || !w->finish()) std::abort();
  return std::move(*dir);
}

void BM_OpenReadLiveFile(benchmark::State& state) {
  const auto dir = directory_with_file();
  auto held = dir.open_read("0123456789abcdef0123456789abcdef.store");  // keeps the map alive
  for (auto _ : state) {
    auto slice = dir.open_read("0123456789abcdef0123456789abcdef.store");
    benchmark::DoNotOptimize(slice->len());
  }
}
BENCHMARK(BM_OpenReadLiveFile);

void BM_OpenReadMapEachTime(benchmark::State& state) {
  const auto dir = directory_with_file();
  for (auto _ : state) {
    auto slice = dir.open_read("0123456789abcdef0123456789abcdef.store");  // dropped: unmapped again
    benchmark::DoNotOptimize(slice->len());
  }
}
BENCHMARK(BM_OpenReadMapEachTime);

}  // namespace

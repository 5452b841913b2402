// SSTable build rate and lookups by key (a stream bounded to one key) and
// by ordinal (ord_to_str), on a table of several hundred blocks.

#include <benchmark/benchmark.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "sorvane-common/file_slice.h"
#include "sorvane-common/writer.h"
#include "sorvane-sstable/sstable.h"
#include "sorvane-sstable/sstable_writer.h"

namespace sorvane {
namespace {

using Bytes = std::vector<uint8_t>;

// Times building a sorted table of 200,000 keys in memory, and finding single entries in it by key
// and by ordinal. The keys come from a fixed seed, so the three benchmarks work on the same table
// contents. The lookups build and open their table before the loop and then pick random entries
// that exist, so misses are not measured.
std::vector<Bytes> keys_of(size_t n) {
  std::mt19937_64 rng(7);
  std::set<Bytes> keys;
  // The set drops repeated draws, so the loop runs until n distinct keys exist, and it hands them
  // over in byte order: "term10" comes before "term9".
  while (keys.size() < n) {
    std::string k = "term" + std::to_string(rng() % 100'000'000);
    keys.insert(Bytes(k.begin(), k.end()));
  }
  return {keys.begin(), keys.end()};
}

Bytes build(const std::vector<Bytes>& keys) {
  Bytes out;
  VecWriter sink(out);
  SSTableWriter w(sink, SSTableValueKind::Void);
  for (const auto& k : keys) (void)w.insert(k);
  (void)w.finish_with_index_v3();
  return out;
}

void BM_SSTableBuild(benchmark::State& state) {
  const auto keys = keys_of(200'000);
  for (auto _ : state) benchmark::DoNotOptimize(build(keys));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}
BENCHMARK(BM_SSTableBuild)->Unit(benchmark::kMillisecond);

void BM_SSTableLookupByKey(benchmark::State& state) {
  const auto keys = keys_of(200'000);
  const auto table = *SSTable::open(FileSlice::from_bytes(OwnedBytes::from_vector(build(keys))));
  std::mt19937_64 rng(1);
  for (auto _ : state) {
    const Bytes& k = keys[rng() % keys.size()];
    // Both bounds include the same key, so the range holds that one entry; advance() has to step
    // onto it before term_ord() is read.
    auto s = table.stream_range(FstBound::included(k), FstBound::included(k));
    benchmark::DoNotOptimize(*s->advance());
    benchmark::DoNotOptimize(s->term_ord());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SSTableLookupByKey);

void BM_SSTableOrdToStr(benchmark::State& state) {
  const auto keys = keys_of(200'000);
  const auto table = *SSTable::open(FileSlice::from_bytes(OwnedBytes::from_vector(build(keys))));
  std::mt19937_64 rng(2);
  std::string text;
  // Ordinals run from 0 to keys.size() - 1, and text is reused between calls.
  for (auto _ : state) benchmark::DoNotOptimize(*table.ord_to_str(rng() % keys.size(), text));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SSTableOrdToStr);

}  // namespace
}  // namespace sorvane

// FST build rate, whole-key lookups and range streams over a dictionary of
// word-like keys.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "sorvane-common/writer.h"
#include "sorvane-fst/fst.h"
#include "sorvane-fst/fst_builder.h"
#include "sorvane-fst/fst_stream.h"

namespace sorvane {
namespace {

using Bytes = std::vector<uint8_t>;

// The fixed seed yields the same keys on every run. Lengths run from 3 to 12, and each letter
// index is the smaller of two draws, which favours the front of the string and so gives keys with
// shared prefixes. The argument counts keys drawn, so the result can be shorter once duplicates
// go.
std::vector<Bytes> word_keys(size_t n) {
  std::mt19937_64 rng(42);
  std::vector<Bytes> keys;
  keys.reserve(n);
  const std::string letters = "etaoinshrdlcumwfgypbvkjxqz";
  while (keys.size() < n) {
    Bytes k;
    const size_t len = 3 + rng() % 10;
    for (size_t i = 0; i < len; ++i)
      k.push_back(static_cast<uint8_t>(letters[std::min<size_t>(rng() % 26, rng() % 26)]));
    keys.push_back(std::move(k));
  }
  // unique() drops only neighbouring equals, so the sort has to come first. Together they leave
  // the keys strictly ascending, the order in which build() feeds them to the builder.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// Whole file paths, as a crawl's raw path fields hold them: long keys that
// share their folders and differ in their last names, most of whose nodes
// are written once.
std::vector<Bytes> path_keys(size_t n) {
  std::mt19937_64 rng(7);
  const char* const words[] = {"Report", "photo", "notes", "draft", "budget", "Invoice", "summary", "holiday",
                               "scan",   "index", "main",  "test",  "config", "Backup",  "music",   "letter"};
  const char* const endings[] = {".txt", ".pdf", ".jpg", ".md", ".cpp", ".png", ".docx", ".mp3"};
  std::vector<Bytes> keys;
  keys.reserve(n);
  while (keys.size() < n) {
    std::string path = "/home/someone/Documents";
    const size_t depth = 1 + rng() % 4;
    for (size_t d = 0; d < depth; ++d) path += "/" + std::string(words[rng() % 16]) + "_" + std::to_string(rng() % 40);
    path += "/" + std::string(words[rng() % 16]) + "-" + words[rng() % 16] + " " + std::to_string(rng() % 100000) +
            endings[rng() % 8];
    keys.emplace_back(path.begin(), path.end());
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// Maps each key to its position in the list. Statuses are discarded, so the keys must arrive
// sorted and distinct, as both generators leave them. The bytes are returned only after finish().
Bytes build(const std::vector<Bytes>& keys) {
  Bytes out;
  VecWriter sink(out);
  auto b = FstBuilder::create(sink);
  for (size_t i = 0; i < keys.size(); ++i) (void)b->insert_output(keys[i], i);
  (void)b->finish();
  return out;
}

void BM_FstBuild(benchmark::State& state) {
  const auto keys = word_keys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(build(keys));
  // Counts the keys left after duplicates were dropped, not the benchmark argument.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}
BENCHMARK(BM_FstBuild)->Arg(10)->Arg(10'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

void BM_FstBuildPaths(benchmark::State& state) {
  const auto keys = path_keys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(build(keys));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}
BENCHMARK(BM_FstBuildPaths)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_FstLookup(benchmark::State& state) {
  const auto keys = word_keys(200'000);
  const auto fst = *Fst::open(OwnedBytes::from_vector(build(keys)));
  std::mt19937_64 rng(1);
  std::vector<Bytes> probes;
  // Probes are drawn from the dictionary itself, so this times successful lookups only.
  for (int i = 0; i < 4096; ++i) probes.push_back(keys[rng() % keys.size()]);
  size_t i = 0;
  // The mask wraps the index because 4096 is a power of two: 4095 stays 4095 and 4096 becomes 0.
  for (auto _ : state) benchmark::DoNotOptimize(fst.get(probes[i++ & 4095]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FstLookup);

// Streams of about 100 keys starting at a random key.
void BM_FstStreamRange(benchmark::State& state) {
  const auto keys = word_keys(200'000);
  const auto fst = *Fst::open(OwnedBytes::from_vector(build(keys)));
  std::mt19937_64 rng(2);
  size_t streamed = 0;
  for (auto _ : state) {
    // The largest start is size - 101, which keeps keys[at + 100] on the last key. With distinct
    // keys and an excluded upper bound, a range holds exactly 100 keys.
    const size_t at = rng() % (keys.size() - 100);
    FstStream s(fst, nullptr, FstBound::included(keys[at]), FstBound::excluded(keys[at + 100]));
    while (auto item = s.next()) benchmark::DoNotOptimize(item->second), ++streamed;
  }
  // Items are keys streamed, not ranges opened.
  state.SetItemsProcessed(static_cast<int64_t>(streamed));
}
BENCHMARK(BM_FstStreamRange);

}  // namespace
}  // namespace sorvane

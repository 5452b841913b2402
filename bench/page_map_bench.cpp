// The compiled-in pages: asset-map lookups (hits on every key, misses on
// keys that are not there), page-hash lookups, the decompression of the
// largest asset, and a whole serving of the launcher document with its
// policy header.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "config/compiled_pages.h"
#include "config/page_server.h"

namespace {

const config::PageAssets& pages() { return config::compiled_page_assets(); }

// Copies the keys in slot order, so the timed loop passes ready-made strings and every look-up is
// for a key taken from the map itself.
std::vector<std::string> hit_keys() {
  std::vector<std::string> keys;
  for (const auto& entry : pages().assets.slots) keys.emplace_back(entry.key);
  return keys;
}

// Each asset gives two keys: its own key with one letter added, which differs only at the end, and
// a made-up path. The number in that path is the list size after the first push, so it runs 1, 3,
// 5 and no made-up path repeats.
std::vector<std::string> miss_keys() {
  std::vector<std::string> keys;
  for (const auto& entry : pages().assets.slots) {
    keys.push_back(std::string(entry.key) + "x");
    keys.push_back("/assets/missing-" + std::to_string(keys.size()) + ".js");
  }
  return keys;
}

void BM_AssetLookupHit(benchmark::State& state) {
  auto keys = hit_keys();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pages().assets.find(keys[i]));
    // Wrapping by comparison keeps a division out of the timed loop. The key list must not be
    // empty, since keys[i] is read before this test.
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_AssetLookupHit);

void BM_AssetLookupMiss(benchmark::State& state) {
  auto keys = miss_keys();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pages().assets.find(keys[i]));
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_AssetLookupMiss);

void BM_PageHashLookup(benchmark::State& state) {
  std::vector<std::string> keys{"/index.html", "/settings.html", "/onboarding.html", "/notification.html",
                                "/nope.html"};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pages().page_hashes.find(keys[i]));
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_PageHashLookup);

void BM_DecompressLargestAsset(benchmark::State& state) {
  const auto& slots = pages().assets.slots;
  auto largest = std::max_element(slots.begin(), slots.end(),
                                  [](const auto& a, const auto& b) { return a.value.size < b.value.size; });
  // max_element returns end() for an empty range, so this has to come before largest is
  // dereferenced.
  if (largest == slots.end()) {
    state.SkipWithError("no assets");
    return;
  }
  state.SetLabel(std::string(largest->key));
  for (auto _ : state) benchmark::DoNotOptimize(config::decompress_asset(largest->value));
  // The rate counts value.size, the same number that chose the asset, once per iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largest->value.size));
}
BENCHMARK(BM_DecompressLargestAsset);

// Unlike the look-ups above, this times the whole path from the request for "/" to the finished
// reply.
void BM_ServeLauncherDocument(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(config::serve_page(pages(), config::kContentSecurityPolicy, "/"));
}
BENCHMARK(BM_ServeLauncherDocument);

}  // namespace

// Loading the search mods runs at every refresh of the launcher's dynamic
// items. When nothing changed it lists the folder, reads the manifest and
// finds its uat not newer than the loaded one, parsing no mod: 50 mods
// (goal: under 0.5 ms). The full reload after a manifest write is measured
// beside it for comparison.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "custom_commands/custom_commands.h"
#include "search/search_mods.h"

namespace {

namespace fs = std::filesystem;

const custom_commands::SearchModFolder& bench_folder() {
  static const auto* folder = [] {
    std::string pattern = (fs::temp_directory_path() / "search-mods-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    auto* made = new custom_commands::SearchModFolder{
        .dir = [dir = fs::path(pattern) / "search-mods"] { return std::optional(dir); },
        .now = [] { return std::chrono::system_clock::now(); },
    };
    for (int i = 0; i < 50; ++i) {
      const std::string id = custom_commands::format_unique_id(0x9e3779b97f4a7c15ull * (i + 1), 1'700'000'000ull, i);
      custom_commands::SearchMod mod{id,
                                     "Convert " + std::to_string(i),
                                     "(?i)(\\d+(?:\\.\\d+)?)\\s*unit" + std::to_string(i) + "\\s+(?:to|in)\\s+other",
                                     "echo \"scale=2; $1 * 1.35\" | bc",
                                     true,
                                     "Processing..."};
      if (!custom_commands::create_search_mod_impl(*made, mod)) std::abort();
    }
    return made;
  }();
  return *folder;
}

void BM_LoadSearchModsUnchanged(benchmark::State& state) {
  const auto& folder = bench_folder();
  search::SearchModStore store;
  std::atomic<std::uint64_t> uat{0};
  search::load_search_mods(folder, store, uat);
  if (store.mods.size() != 50) state.SkipWithError("the mods did not load");
  for (auto _ : state) {
    search::load_search_mods(folder, store, uat);
  }
}
BENCHMARK(BM_LoadSearchModsUnchanged)->Unit(benchmark::kMicrosecond);

void BM_LoadSearchModsAfterAWrite(benchmark::State& state) {
  const auto& folder = bench_folder();
  search::SearchModStore store;
  std::atomic<std::uint64_t> uat{0};
  for (auto _ : state) {
    uat.store(0);  // as if the manifest had just been written
    search::load_search_mods(folder, store, uat);
  }
}
BENCHMARK(BM_LoadSearchModsAfterAWrite)->Unit(benchmark::kMicrosecond);

}  // namespace

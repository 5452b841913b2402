// Match snippets for one keystroke: 40 text-file rows of about 100 KB each,
// the query's words confirmed near the end of every file, so each text is
// scanned almost whole and its candidates tokenised.
//
// Goals (the 49 ms wait excluded): under 100 ms with an empty text cache
// (every file read and checked by the extractor), under 20 ms with the
// texts cached. The cache holds 32 files, so the warm run of 40 files finds
// none of them cached (each pass evicts, least recently used first, what
// the same pass reads later); the warm run of 32 files shows the cached
// case.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "items/items.h"
#include "search/match_snippets.h"
#include "search/search.h"
#include "sorvane/sorvane.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 40;
constexpr std::size_t kFileBytes = 100'000;
constexpr const char* kQuery = "annual report";

struct Fixture {
  items::ItemIndexCells cells;
  std::vector<std::string> paths;
};

// Lines of common words; every 13th line holds 'annual' before another
// word (about 96 candidates that the two-word query rejects, under the 200
// tried per file), and 'annual report' closes the text.
std::string file_text(std::mt19937& rng) {
  static const std::vector<std::string> words = {"quarter", "sales",  "budget", "meeting", "notes",  "draft",
                                                 "figures", "review", "plan",   "team",    "growth", "office"};
  std::string text;
  for (int line_number = 0; text.size() < kFileBytes; ++line_number) {
    std::string line = line_number % 13 == 0 ? "annual " : "";
    while (line.size() < 80) line += words[rng() % words.size()] + " ";
    text += line + "\n";
  }
  return text + "the annual report is final\n";
}

Fixture& fixture() {
  static Fixture* built = [] {
    auto* f = new Fixture();
    std::string folder = (fs::temp_directory_path() / "vantrel-snippets-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) std::abort();
    ::setenv("TMPDIR", folder.c_str(), 1);  // the index folder goes there too
    auto index = items::open_item_index();
    if (!index) std::abort();
    auto writer = sorvane::IndexWriter::new_with_budget(*index, 15'000'000);
    auto reader = sorvane::IndexReader::open(*index);
    if (!writer || !reader) std::abort();
    f->cells.set_search_fields(items::resolve_search_fields(index->schema()));
    f->cells.publish(std::move(*reader), std::move(*index), std::move(*writer));
    std::mt19937 rng(5);
    for (int i = 0; i < kFiles; ++i) {
      const auto path = fs::path(folder) / ("notes-" + std::to_string(i) + ".txt");
      std::ofstream(path, std::ios::binary) << file_text(rng);
      f->paths.push_back(path.string());
    }
    return f;
  }();
  return *built;
}

void run(benchmark::State& state, bool warm, std::size_t files) {
  auto& f = fixture();
  const std::vector<std::string> paths(f.paths.begin(), f.paths.begin() + static_cast<std::ptrdiff_t>(files));
  std::atomic<std::uint64_t> generation{1};
  search::FileTextCache warm_cache;
  search::SnippetContext context;
  context.cells = &f.cells;
  context.generation = &generation;
  context.mime_type = [](std::string_view) { return std::optional<std::string>("text/plain"); };
  context.cache = &warm_cache;
  if (warm) (void)search::find_match_snippets(context, paths, kQuery, 1);
  for (auto _ : state) {
    search::FileTextCache cold_cache;
    if (!warm) context.cache = &cold_cache;
    auto snippets = search::find_match_snippets(context, paths, kQuery, 1);
    if (snippets.size() != files || snippets.begin()->second != "annual report is final") {
      state.SkipWithError("unexpected snippets");
    }
    benchmark::DoNotOptimize(snippets);
  }
}

void BM_SnippetsCold(benchmark::State& state) { run(state, false, kFiles); }
BENCHMARK(BM_SnippetsCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SnippetsWarm(benchmark::State& state) { run(state, true, kFiles); }
BENCHMARK(BM_SnippetsWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SnippetsWarmCached32(benchmark::State& state) { run(state, true, 32); }
BENCHMARK(BM_SnippetsWarmCached32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

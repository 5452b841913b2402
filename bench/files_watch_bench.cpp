// The file index kept current while the program runs.
//
// usage: files_watch_bench TREE [benchmark flags]
//
// TREE is a folder made by scripts/make-file-tree (10,000 files for a quick
// run; 100,000 for the goal), kept outside the repository.
//
// DriveIndexing: TREE stands as an attached drive (the volumes root is its
// parent folder) and is indexed in both passes into a fresh item index,
// until every document is committed. Goal: at least 10,000 files per second
// (wall time, warm cache: the tree is walked once before anything is
// timed).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "application_settings/application_settings.h"
#include "files/drive_index.h"
#include "items/items.h"
#include "platform/paths.h"
#include "platform/walker.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path g_tree;
fs::path g_scratch;  // TMPDIR of the item indexes, the application-data folder
std::size_t g_entries = 0;
double g_drive_seconds = 0;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A fresh item index, published into its own cells.
std::unique_ptr<items::ItemIndexCells> fresh_index() {
  auto index = items::open_item_index();
  if (!index) std::abort();
  auto writer = sorvane::IndexWriter::new_with_budget(*index, 50'000'000);
  auto reader = sorvane::IndexReader::open(*index);
  if (!writer || !reader) std::abort();
  auto cells = std::make_unique<items::ItemIndexCells>();
  cells->set_search_fields(items::resolve_search_fields(index->schema()));
  cells->publish(std::move(*reader), std::move(*index), std::move(*writer));
  return cells;
}

// The entries the drive walk yields (the drive itself included); warms the
// cache too.
std::size_t count_drive_entries() {
  platform::WalkOptions options;
  options.filter = [](const platform::WalkEntry& entry) { return files::drive_walk_keeps(entry.file_name()); };
  std::size_t entries = 0;
  platform::walk(g_tree, options, [&](platform::WalkItem&& item) {
    if (std::holds_alternative<platform::WalkEntry>(item)) ++entries;
    return platform::WalkState::Continue;
  });
  return entries;
}

void BM_DriveIndexing(benchmark::State& state) {
  application_settings::SettingsCell settings;
  application_settings::ApplicationSettings record;
  record.externalDrivesEnabled = true;
  settings.set(record);
  const std::atomic<bool> mounted{true};
  for (auto _ : state) {
    auto cells = fresh_index();
    std::ostringstream lines;
    files::DriveContext context{.cells = *cells, .settings = settings, .ui_mounted = mounted, .spawn = {}};
    context.out = &lines;
    context.err = &lines;
    const auto start = Clock::now();
    if (!files::index_drive_two_phase(g_tree, context)) std::abort();
    const double took = seconds(start);
    state.SetIterationTime(took);
    g_drive_seconds = g_drive_seconds == 0 ? took : std::min(g_drive_seconds, took);
  }
  state.counters["files/s"] =
      benchmark::Counter(static_cast<double>(g_entries), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DriveIndexing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2 || !fs::is_directory(argv[1])) {
    std::cerr << "usage: files_watch_bench TREE [benchmark flags]\n"
                 "  TREE: a folder made by scripts/make-file-tree\n";
    return 2;
  }
  g_tree = fs::canonical(argv[1]);
  std::string scratch = (fs::temp_directory_path() / "files-watch-bench-XXXXXX").string();
  if (::mkdtemp(scratch.data()) == nullptr) return 1;
  g_scratch = scratch;
  ::setenv("TMPDIR", g_scratch.c_str(), 1);
  fs::create_directories(g_scratch / "data");
  std::FILE* ignore = std::fopen((g_scratch / "data/vantrel_ignore.txt").c_str(), "w");
  if (ignore) std::fclose(ignore);
  platform::paths().set_override(platform::Folder::AppData, g_scratch / "data");
  platform::paths().set_override(platform::Folder::Volumes, g_tree.parent_path());

  g_entries = count_drive_entries();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_drive_seconds > 0) {
    std::printf("drive entries %zu: both passes %.3f s (%.0f/s; goal 10000/s)\n", g_entries, g_drive_seconds,
                static_cast<double>(g_entries) / g_drive_seconds);
  }
  std::error_code ignored;
  fs::remove_all(g_scratch, ignored);
  return 0;
}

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
//
// WatchBurst: the file watcher runs on a temporary home folder (the kernel's
// events, the filters, the pending set, the reconciler over a fresh item
// index); 10,000 small text files are written into one folder of it as fast
// as possible. Timed: from the last write until every file is searchable by
// a word of its content. Goal: within 10 s.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <thread>

#include "application_settings/application_settings.h"
#include "bench/file_tree_bench.h"
#include "files/drive_index.h"
#include "files/file_watcher_thread.h"
#include "files/reconcile.h"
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
  for (auto _ : state) {
    auto cells = fresh_index();
    std::ostringstream lines;
    files::DriveContext context{.cells = *cells, .settings = settings, .ui_mounted = [] { return true; }, .spawn = {}};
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

constexpr int kBurstFiles = 10'000;

// The documents whose content holds `word`, as the reader sees them now.
std::size_t content_hits(const items::ItemIndexCells& cells, std::string_view word) {
  auto* reader = cells.search_reader();
  std::shared_lock lock(reader->lock);
  const auto searcher = reader->reader.searcher();
  const sorvane::TermQuery query(sorvane::Term::from_field_text(cells.search_fields()->content, word),
                                 sorvane::RecordOption::Basic);
  auto hits = sorvane::search_top_docs(*searcher, query, kBurstFiles + 1, 0);
  return hits ? hits->size() : 0;
}

void BM_WatchBurst(benchmark::State& state) {
  for (auto _ : state) {
    std::string templ = (g_scratch / "home-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    const fs::path home = templ;
    fs::create_directories(home / "burst");
    auto cells = fresh_index();
    mdb::ConnectionCell no_main_db;
    files::ReconcileCaches caches;
    std::ostringstream lines;
    files::ReconcileContext reconcile{*cells, no_main_db, caches, files::program_file_doc_context()};
    reconcile.documents.mime_lookup = [](std::string_view) { return std::optional<std::string>(); };
    reconcile.ignore_file = [] { return sorvane::Result<fs::path>(g_scratch / "data/vantrel_ignore.txt"); };
    reconcile.crawl_root = home;
    reconcile.now_ms = [] { return std::uint64_t{1}; };
    reconcile.out = &lines;
    reconcile.err = &lines;

    std::mutex mutex;
    std::shared_ptr<platform::WatchChannel> channel;
    const std::atomic<bool> off{false};
    files::FileWatcherContext context;
    context.make_watcher = [&](std::shared_ptr<platform::WatchChannel> ch) {
      {
        std::lock_guard lock(mutex);
        channel = ch;
      }
      return platform::inotify_file_watchers(files::watcher_skips(home))(ch);
    };
    context.home_dir = [&]() -> sorvane::Result<fs::path> { return home; };
    context.volumes_dir = [&]() -> sorvane::Result<fs::path> { return home / "no-volumes"; };
    context.switches = {&off, &off};
    context.reconcile = [&](const files::PendingFsChanges& pending) {
      return files::reconcile_fs_events(pending.paths, reconcile);
    };
    context.err = &lines;
    std::thread watcher([&] { files::file_watcher_thread(context); });
    // The watch is in place once a file written now is indexed.
    for (int i = 0; content_hits(*cells, "wombat") == 0; ++i) {
      std::ofstream(home / "ready.txt") << "wombat " << i;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    for (int i = 0; i < kBurstFiles; ++i) {
      std::ofstream(home / "burst" / ("note-" + std::to_string(i) + ".txt")) << "quokka note number " << i << "\n";
    }
    const auto last_write = Clock::now();
    while (content_hits(*cells, "quokka") < static_cast<std::size_t>(kBurstFiles)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (Clock::now() - last_write > std::chrono::seconds(120)) break;
    }
    const double took = seconds(last_write);
    state.SetIterationTime(took);
    state.counters["searchable"] = static_cast<double>(content_hits(*cells, "quokka"));
    state.counters["seconds_after_last_write"] = took;

    {
      std::lock_guard lock(mutex);
      channel->close();
    }
    watcher.join();
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
}
BENCHMARK(BM_WatchBurst)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto bench = open_file_tree_bench(argc, argv, "files_watch_bench");
  if (!bench) return 2;
  g_tree = bench->tree;
  g_scratch = bench->scratch;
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

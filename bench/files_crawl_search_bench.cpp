// The launcher's headline goal: the user's files searchable soon after the
// crawl starts, and every keystroke over them answered at once.
//
// usage: files_crawl_search_bench TREE [benchmark flags]
//
// TREE is a folder made by scripts/make-file-tree (10,000 files for a quick
// run; 100,000 and 1,000,000 for the goals), kept outside the repository.
// It stands as the home folder.
//
// Crawl (wall time, warm cache: `find` runs once before anything is timed):
//   BareWalk    the parallel walk with the crawl's filter, entries only
//   HomeCrawl   index_home_folder into a fresh item index, until searchable
//   Find        `find TREE`
//   Updatedb    the system's file-name database build over TREE into the
//               scratch folder, when `updatedb.plocate` is installed
// Goal: 100,000 files searchable in under 5 s, 1,000,000 in under 60 s.
// The index merges its segments in the background, during the crawl and
// after it: each crawl then waits until no merge is left, so that neither
// the next crawl nor the search shares the machine with them. HomeCrawl's
// counters: cpu_s, the process's CPU time until searchable (every thread:
// walk, consumer, indexing and the merges that ran meanwhile); merge_tail_s,
// the wall time from searchable until the last merge ended; total_cpu_s,
// the process's CPU time until then (the crawl's whole cost, merges
// included); index_peak_mb, the largest the index folder grew while the
// crawl ran (sampled every 20 ms); written_mb, the bytes the process wrote
// through write calls meanwhile (the index's files, merges included). The
// summary line gives the load average beside the figures: the machine may
// be shared.
//
// Search: about 200 queries made from the tree's names (one letter, short
// prefixes, two words, a misspelling, the file prefix and a name), typed
// one character at a time; each keystroke is one whole vantrel_search
// through the dispatcher (decoding, search, reply text) on the default
// settings, over the index the last HomeCrawl made. Goal: p99 under 5 ms;
// the slowest queries are printed when it is missed. The same percentiles
// of the process's CPU time per keystroke (cpu_p50_ms, ...) show the work
// itself when other programs load the machine.
#include <benchmark/benchmark.h>
#include <mimalloc.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "application_settings/app_settings_cell.h"
#include "application_settings/application_settings.h"
#include "bench/file_tree_bench.h"
#include "commands/test_request.h"
#include "files/content_extraction.h"
#include "files/home_crawl.h"
#include "items/items.h"
#include "platform/paths.h"
#include "platform/walker.h"
#include "runtime/test_shell.h"
#include "search/search.h"
#include "sorvane/indexer/segment_updater.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path g_tree;
fs::path g_scratch;  // TMPDIR of the item indexes, the application-data folder
std::size_t g_entries = 0;
double g_crawl_seconds = 0, g_find_seconds = 0, g_walk_seconds = 0;
std::unique_ptr<items::ItemIndexCells> g_last_index;

double g_crawl_cpu_seconds = 0, g_merge_tail_seconds = 0, g_total_cpu_seconds = 0;
double g_updatedb_seconds = 0;
double g_index_peak_mb = 0, g_written_mb = 0;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// CPU time of the whole process (every thread), in milliseconds.
double process_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The one-minute load average.
double load_average() {
  double loads[1] = {0};
  return ::getloadavg(loads, 1) == 1 ? loads[0] : -1;
}

// The bytes the process has handed to write calls so far.
double written_bytes() {
  std::ifstream io("/proc/self/io");
  std::string key;
  double value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return 0;
}

// The bytes of the files below `folder` (the scratch folder: the item
// indexes).
double folder_bytes(const fs::path& folder) {
  double bytes = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code size_ec;
    if (it->is_regular_file(size_ec)) {
      const auto size = it->file_size(size_ec);
      if (!size_ec) bytes += static_cast<double>(size);
    }
  }
  return bytes;
}

// Samples the size of the scratch folder until stopped; the largest seen.
class PeakSize {
 public:
  explicit PeakSize(fs::path folder) : folder_(std::move(folder)), thread_([this] { run(); }) {}
  double stop() {
    stop_ = true;
    thread_.join();
    return peak_;
  }

 private:
  void run() {
    while (!stop_) {
      peak_ = std::max(peak_, folder_bytes(folder_));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  fs::path folder_;
  std::atomic<bool> stop_{false};
  double peak_ = 0;
  std::thread thread_;
};

void run_find() {
  const std::string command = "find '" + g_tree.string() + "' > /dev/null";
  if (std::system(command.c_str()) != 0) std::abort();
}

void BM_BareWalk(benchmark::State& state) {
  platform::WalkOptions options;
  options.max_depth = files::kHomeCrawlDepth;
  options.filter = files::home_crawl_filter;
  for (auto _ : state) {
    std::atomic<std::size_t> entries{0};
    const auto start = Clock::now();
    platform::walk_parallel(g_tree, options, [&] {
      return [&](platform::WalkItem&&) {
        entries.fetch_add(1, std::memory_order_relaxed);
        return platform::WalkState::Continue;
      };
    });
    const double took = seconds(start);
    state.SetIterationTime(took);
    g_walk_seconds = g_walk_seconds == 0 ? took : std::min(g_walk_seconds, took);
    g_entries = entries;
  }
  state.counters["entries"] = static_cast<double>(g_entries);
  state.counters["entries/s"] =
      benchmark::Counter(static_cast<double>(g_entries), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BareWalk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Until the index has no merge running or waiting to end.
void wait_for_merges(const items::ItemIndexCells& cells) {
  const auto& updater = cells.index_writer()->writer.segment_updater();
  while (!updater->merge_inventory().list().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void BM_HomeCrawl(benchmark::State& state) {
  double cpu_sum = 0, tail_sum = 0, total_cpu_sum = 0, peak_sum = 0, written_sum = 0;
  for (auto _ : state) {
    g_last_index.reset();
    auto cells = fresh_index();
    files::HomeCrawlContext context{.cells = *cells, .documents = files::program_file_doc_context()};
    context.applications_folder = "/Applications";
    const double written_start = written_bytes();
    PeakSize peak(g_scratch);
    const auto start = Clock::now();
    const double cpu_start = process_cpu_ms();
    files::index_home_folder(std::nullopt, std::nullopt, context);
    const double took = seconds(start);
    const double cpu = (process_cpu_ms() - cpu_start) / 1e3;
    state.SetIterationTime(took);
    const auto searchable = Clock::now();
    wait_for_merges(*cells);
    const double tail = seconds(searchable);
    const double total_cpu = (process_cpu_ms() - cpu_start) / 1e3;
    const double peak_mb = peak.stop() / 1e6;
    const double written_mb = (written_bytes() - written_start) / 1e6;
    peak_sum += peak_mb;
    written_sum += written_mb;
    if (g_crawl_seconds == 0 || took < g_crawl_seconds) {
      g_crawl_seconds = took;
      g_index_peak_mb = peak_mb;
      g_written_mb = written_mb;
      g_crawl_cpu_seconds = cpu;
      g_merge_tail_seconds = tail;
      g_total_cpu_seconds = total_cpu;
    }
    cpu_sum += cpu;
    tail_sum += tail;
    total_cpu_sum += total_cpu;
    // The queued paths are the deep-index pass's business, not timed here.
    (void)files::pending_content_lists(files::Scope::Default).take();
    g_last_index = std::move(cells);
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["documents/s"] =
      benchmark::Counter(static_cast<double>(g_entries), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["cpu_s"] = cpu_sum / runs;
  state.counters["merge_tail_s"] = tail_sum / runs;
  state.counters["total_cpu_s"] = total_cpu_sum / runs;
  state.counters["index_peak_mb"] = peak_sum / runs;
  state.counters["written_mb"] = written_sum / runs;
}
BENCHMARK(BM_HomeCrawl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Find(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    run_find();
    const double took = seconds(start);
    state.SetIterationTime(took);
    g_find_seconds = g_find_seconds == 0 ? took : std::min(g_find_seconds, took);
  }
  state.counters["entries/s"] =
      benchmark::Counter(static_cast<double>(g_entries), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Find)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The system's updatedb, when installed: the names of the same tree into a
// database in the scratch folder (no path pruning, no permission checks).
const char* const kUpdatedb = "/usr/sbin/updatedb.plocate";

void BM_Updatedb(benchmark::State& state) {
  if (!fs::exists(kUpdatedb)) {
    state.SkipWithError("updatedb.plocate is not installed");
    return;
  }
  const auto database = g_scratch / "names.db";
  const std::string command = std::string(kUpdatedb) + " -l 0 --prunepaths '' --prunefs '' --prunenames '' -U '" +
                              g_tree.string() + "' -o '" + database.string() + "'";
  for (auto _ : state) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("updatedb.plocate failed");
      return;
    }
    const double took = seconds(start);
    state.SetIterationTime(took);
    g_updatedb_seconds = g_updatedb_seconds == 0 ? took : std::min(g_updatedb_seconds, took);
  }
  std::error_code ec;
  state.counters["database_mb"] = static_cast<double>(fs::file_size(database, ec)) / 1e6;
  state.counters["entries/s"] =
      benchmark::Counter(static_cast<double>(g_entries), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Updatedb)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// About 200 queries of five shapes, chosen with a fixed seed.
std::vector<std::string> queries(const std::string& file_prefix) {
  const auto words = tree_name_words(g_tree);
  if (words.size() < 2) std::abort();
  std::mt19937 rng(7);
  auto pick = [&]() -> const std::string& { return words[rng() % words.size()]; };
  std::vector<std::string> out;
  for (int i = 0; i < 40; ++i) out.push_back(pick().substr(0, 1));
  for (int i = 0; i < 40; ++i) out.push_back(pick().substr(0, 2 + rng() % 3));
  for (int i = 0; i < 40; ++i) out.push_back(pick() + " " + pick());
  for (int i = 0; i < 40; ++i) {
    auto word = pick();
    const auto at = rng() % (word.size() - 1);
    std::swap(word[at], word[at + 1]);  // a transposition
    out.push_back(word);
  }
  for (int i = 0; i < 40; ++i) out.push_back(file_prefix + pick());
  return out;
}

double percentile(std::vector<double> sorted, double p) {
  if (sorted.empty()) return 0;
  const auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(at, sorted.size() - 1)];
}

// Waits (up to a minute) until the process's background work, the crawl's
// merges above all, has settled: under a quarter of a core over 400 ms. The
// per-keystroke CPU figures then count the search alone, and the segments
// searched stay the same from the first keystroke to the last.
void wait_for_quiet_process() {
  const auto limit = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < limit) {
    const double before = process_cpu_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    if (process_cpu_ms() - before < 100.0) return;
  }
}

void BM_KeystrokeSearch(benchmark::State& state) {
  if (!g_last_index) {
    state.SkipWithError("run BM_HomeCrawl first (the search runs over its index)");
    return;
  }
  wait_for_quiet_process();
  std::ostringstream log;
  application_settings::SettingsCell settings;
  settings.set(application_settings::default_app_settings(log));
  const auto list = queries((*settings.read())->fsPrefix);
  realms::RealmSlot active_realm;
  items::RealmIndexMaps realm_maps;
  active_realm.create();
  realm_maps.create();
  search::CalcStateCell calc;
  search::SearchModOutput mod_output;
  std::atomic<bool> search_mod_shown{false};
  search::SearchHooks hooks;
  hooks.close_file_preview.bind([] {});
  hooks.launcher_preview_open.bind([] { return false; });
  hooks.launcher_browser_open.bind([] { return false; });
  hooks.launcher_revert_blocked.bind([] { return false; });
  commands::CommandRegistry registry;
  search::bind_search_commands(
      registry,
      search::SearchContext{runtime::testing::test_shell(), settings, *g_last_index, active_realm, realm_maps, calc,
                            search_mod_shown, mod_output, hooks, [](std::vector<std::string>, std::string) {}},
      [](std::function<void()> task) { task(); });

  struct Keystroke {
    double ms;
    double cpu_ms;
    std::string typed;
  };
  std::vector<Keystroke> keystrokes;
  for (auto _ : state) {
    keystrokes.clear();
    for (const auto& query : list) {
      for (std::size_t n = 1; n <= query.size(); ++n) {
        const auto typed = query.substr(0, n);
        auto answer = std::make_shared<commands::testing::Answer>();
        const auto start = Clock::now();
        const double cpu_start = process_cpu_ms();
        registry.dispatch(commands::testing::make_request(
            "vantrel_search", {{"searchQuery", {{"query", typed}, {"with_soulver_active", false}}}}, answer));
        if (!answer->wait() || !answer->ok) std::abort();
        keystrokes.push_back({seconds(start) * 1000.0, process_cpu_ms() - cpu_start, typed});
      }
    }
  }
  std::vector<double> ms, cpu_ms;
  for (const auto& k : keystrokes) {
    ms.push_back(k.ms);
    cpu_ms.push_back(k.cpu_ms);
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu_ms.begin(), cpu_ms.end());
  state.counters["keystrokes"] = static_cast<double>(ms.size());
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p95_ms"] = percentile(ms, 0.95);
  state.counters["p99_ms"] = percentile(ms, 0.99);
  state.counters["max_ms"] = ms.empty() ? 0 : ms.back();
  state.counters["cpu_p50_ms"] = percentile(cpu_ms, 0.50);
  state.counters["cpu_p95_ms"] = percentile(cpu_ms, 0.95);
  state.counters["cpu_p99_ms"] = percentile(cpu_ms, 0.99);
  state.counters["cpu_max_ms"] = cpu_ms.empty() ? 0 : cpu_ms.back();
  if (percentile(ms, 0.99) >= 5.0) {
    std::sort(keystrokes.begin(), keystrokes.end(), [](const auto& a, const auto& b) { return a.ms > b.ms; });
    std::cout << "p99 goal missed; the slowest keystrokes:\n";
    for (std::size_t i = 0; i < std::min<std::size_t>(10, keystrokes.size()); ++i) {
      std::printf("  %8.2f ms  (CPU %6.2f ms)  '%s'\n", keystrokes[i].ms, keystrokes[i].cpu_ms,
                  keystrokes[i].typed.c_str());
    }
  }
  std::sort(keystrokes.begin(), keystrokes.end(), [](const auto& a, const auto& b) { return a.cpu_ms > b.cpu_ms; });
  std::cout << "the keystrokes of most CPU time:\n";
  for (std::size_t i = 0; i < std::min<std::size_t>(10, keystrokes.size()); ++i) {
    std::printf("  %8.2f ms CPU  '%s'\n", keystrokes[i].cpu_ms, keystrokes[i].typed.c_str());
  }
}
BENCHMARK(BM_KeystrokeSearch)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // Freed memory is held as the program holds it from its start
  // (app::hold_freed_memory_for_reuse).
  mi_option_set(mi_option_decommit_delay, 500);
  benchmark::Initialize(&argc, argv);
  auto bench = open_file_tree_bench(argc, argv, "files_crawl_search_bench");
  if (!bench) return 2;
  g_tree = bench->tree;
  g_scratch = bench->scratch;
  platform::paths().set_override(platform::Folder::Home, g_tree);

  run_find();  // warms the cache
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_crawl_seconds > 0 && g_find_seconds > 0) {
    std::printf("entries %zu: crawl %.3f s (%.0f/s), bare walk %.3f s, find %.3f s; crawl/find %.1f, walk/find %.1f\n",
                g_entries, g_crawl_seconds, static_cast<double>(g_entries) / g_crawl_seconds, g_walk_seconds,
                g_find_seconds, g_crawl_seconds / g_find_seconds, g_walk_seconds / g_find_seconds);
    std::printf("fastest crawl: process CPU %.2f s until searchable; merges ended %.2f s later, %.2f s CPU in all\n",
                g_crawl_cpu_seconds, g_merge_tail_seconds, g_total_cpu_seconds);
    std::printf("fastest crawl's index: peak %.1f MB on disk, %.1f MB written\n", g_index_peak_mb, g_written_mb);
    if (g_updatedb_seconds > 0) {
      std::printf("updatedb.plocate %.3f s (%.0f/s)\n", g_updatedb_seconds,
                  static_cast<double>(g_entries) / g_updatedb_seconds);
    } else {
      std::printf("updatedb.plocate: not run (not installed at %s)\n", kUpdatedb);
    }
    std::printf("load average (1 min) at the end: %.2f\n", load_average());
  }
  g_last_index.reset();
  std::error_code ignored;
  fs::remove_all(g_scratch, ignored);
  return 0;
}

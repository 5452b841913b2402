// One search call of the launcher as the page makes it, at the full size of
// a user's home: the files of a tree made by scripts/make-file-tree (100,000
// for the goal), crawled into a fresh item index as the program crawls them,
// beside 2,000 applications' start-up documents.
//
// usage: search_call_bench TREE [benchmark flags]
//
// Each benchmark is one kind of query, about 60 of them taken from the
// tree's name words with a fixed seed: one, two and three letters, a whole
// word, a word and the start of a second (shapes 0 to 4), and 20 words typed
// and taken back letter by letter (shape 5: the keystrokes of the
// whole-program benchmark, its texts repeated as typing repeats them). One
// iteration calls the search twice for every query in order: first (for
// shapes 0 to 4 each the first time that text is searched, as a user meets
// a new prefix) and again at once (as when a text comes back). reuse 1 is
// the program's search, which keeps the rows of its latest searches for a
// text asked again; reuse 0 the same search without them. The counters are
// the percentiles of the calls' wall and CPU time (this thread's), first
// and again apart; CPU time hardly moves with the machine's load. Goal: the
// search call p99 well under the keystroke's 16 ms, p50 under 1 ms.

#include <benchmark/benchmark.h>
#include <mimalloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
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
#include "items/app_documents.h"
#include "items/items.h"
#include "platform/paths.h"
#include "platform/walker.h"
#include "runtime/test_shell.h"
#include "search/search.h"
#include "search/score_tweak.h"
#include "search/search_command.h"
#include "sorvane/indexer/segment_updater.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path g_tree;
std::unique_ptr<items::ItemIndexCells> g_index;

double thread_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

const char* const kAppWords[] = {"Photo", "Text", "Code",  "Music", "Book", "Mail", "Note", "Map",   "Clock", "Paint",
                                 "Sound", "Film", "Chart", "Sheet", "Draw", "Game", "Word", "Print", "Scan",  "Zip"};

// The crawl of the tree and 2,000 applications, merged and searchable.
void build_index() {
  g_index = fresh_index();
  files::HomeCrawlContext context{.cells = *g_index, .documents = files::program_file_doc_context()};
  context.applications_folder = "/Applications";
  files::index_home_folder(std::nullopt, std::nullopt, context);
  (void)files::pending_content_lists(files::Scope::Default).take();
  std::vector<items::AppRecord> apps;
  for (std::size_t i = 0; i < 2000; ++i) {
    items::AppRecord app;
    app.name = std::string(kAppWords[i % 20]) + " " + kAppWords[(i / 20) % 20] + " " + std::to_string(i);
    app.display_name = app.name;
    app.bundle_id = "com.example.app" + std::to_string(i);
    app.location = app.path = "/usr/share/applications/" + app.bundle_id + ".desktop";
    app.label = "Application";
    app.abbrev = {static_cast<char>(std::tolower(app.name[0]))};
    apps.push_back(std::move(app));
  }
  auto& writer = g_index->index_writer()->writer;
  items::index_scanned_applications(apps, writer, *g_index->search_fields());
  if (!writer.commit()) std::abort();
  const auto& updater = writer.segment_updater();
  while (!updater->merge_inventory().list().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!g_index->search_reader()->reader.reload()) std::abort();
}

enum Shape { OneLetter, TwoLetters, ThreeLetters, Word, WordAndStart, Typed };

// About 60 distinct queries of one shape; Typed: 20 words typed letter by
// letter and taken back with Backspace, every text the field holds on the
// way (as the whole-program benchmark presses its keys).
std::vector<std::string> queries(Shape shape) {
  static const auto words = tree_name_words(g_tree);
  std::mt19937 rng(17 + static_cast<unsigned>(shape));
  auto pick = [&]() -> const std::string& { return words[rng() % words.size()]; };
  if (shape == Typed) {
    std::vector<std::string> typed;
    for (int i = 0; i < 20; ++i) {
      const std::string& word = pick();
      for (size_t n = 1; n <= word.size(); ++n) typed.push_back(word.substr(0, n));
      for (size_t n = word.size() - 1; n >= 1; --n) typed.push_back(word.substr(0, n));
    }
    return typed;
  }
  std::set<std::string> out;
  for (int tries = 0; out.size() < 60 && tries < 10000; ++tries) {
    switch (shape) {
      case OneLetter: out.insert(pick().substr(0, 1)); break;
      case TwoLetters: out.insert(pick().substr(0, 2)); break;
      case ThreeLetters: out.insert(pick().substr(0, 3)); break;
      case Word: out.insert(pick()); break;
      case WordAndStart: out.insert(pick() + " " + pick().substr(0, 2)); break;
      case Typed: break;
    }
  }
  std::vector<std::string> list(out.begin(), out.end());
  std::shuffle(list.begin(), list.end(), rng);
  return list;
}

struct Session {
  std::ostringstream log;
  application_settings::SettingsCell settings;
  realms::RealmSlot active_realm;
  items::RealmIndexMaps realm_maps;
  search::CalcStateCell calc;
  search::SearchModOutput mod_output;
  std::atomic<bool> search_mod_shown{false};
  search::SearchHooks hooks;
  commands::CommandRegistry registry;

  explicit Session(bool reuse) {
    settings.set(application_settings::default_app_settings(log));
    active_realm.create();
    realm_maps.create();
    hooks.close_file_preview.bind([] {});
    hooks.launcher_preview_open.bind([] { return false; });
    hooks.launcher_browser_open.bind([] { return false; });
    hooks.launcher_revert_blocked.bind([] { return false; });
    search::SearchContext context{runtime::testing::test_shell(),
                                  settings,
                                  *g_index,
                                  active_realm,
                                  realm_maps,
                                  calc,
                                  search_mod_shown,
                                  mod_output,
                                  hooks,
                                  [](std::vector<std::string>, std::string) {}};
    if (!reuse) context.rows_cache = nullptr;
    search::bind_search_commands(registry, std::move(context), [](std::function<void()> task) { task(); });
  }

  void call(const std::string& typed) {
    auto answer = std::make_shared<commands::testing::Answer>();
    registry.dispatch(commands::testing::make_request(
        "vantrel_search", {{"searchQuery", {{"query", typed}, {"with_soulver_active", false}}}}, answer));
    if (!answer->wait() || !answer->ok) std::abort();
  }
};

void BM_SearchCall(benchmark::State& state) {
  if (!g_index) return state.SkipWithError("no index");
  const auto list = queries(static_cast<Shape>(state.range(0)));
  Session session(state.range(1) != 0);
  std::vector<double> first_ms, first_cpu, again_ms, again_cpu;
  for (auto _ : state) {
    for (const auto& typed : list) {
      for (int call = 0; call < 2; ++call) {
        const auto start = Clock::now();
        const double cpu = thread_cpu_ms();
        session.call(typed);
        (call == 0 ? first_ms : again_ms).push_back(ms_since(start));
        (call == 0 ? first_cpu : again_cpu).push_back(thread_cpu_ms() - cpu);
      }
    }
  }
  state.counters["queries"] = static_cast<double>(list.size());
  state.counters["first_p50_ms"] = percentile(first_ms, 0.5);
  state.counters["first_p99_ms"] = percentile(first_ms, 0.99);
  state.counters["first_cpu_p50"] = percentile(first_cpu, 0.5);
  state.counters["first_cpu_p99"] = percentile(first_cpu, 0.99);
  state.counters["again_p50_ms"] = percentile(again_ms, 0.5);
  state.counters["again_p99_ms"] = percentile(again_ms, 0.99);
  state.counters["again_cpu_p50"] = percentile(again_cpu, 0.5);
  state.counters["again_cpu_p99"] = percentile(again_cpu, 0.99);
}
// The first calls of a kind meet what the earlier kinds left read; each
// kind's queries are its own, so its prefixes are new to the search (with
// reuse 1 after reuse 0, the engine has read them once already).
BENCHMARK(BM_SearchCall)
    ->ArgNames({"shape", "reuse"})
    ->ArgsProduct({benchmark::CreateDenseRange(OneLetter, Typed, 1), {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// What a search that finds no rows kept pays to keep its own: the copy of
// the rows of a whole word's search (40 files).
void BM_KeepRows(benchmark::State& state) {
  if (!g_index) return state.SkipWithError("no index");
  const auto searcher = g_index->search_reader()->reader.searcher();
  const std::string word = queries(Word).front();
  const search::ItemQuerySettings settings{.file_content_search = true};
  std::vector<search::Clause> clauses =
      search::build_item_query(*searcher, *g_index->search_fields(), word, word, search::SearchMode::Full, settings);
  const sorvane::BooleanQuery query(std::move(clauses), 1);
  auto hits =
      search::search_with_tweak(*searcher, query, search::new_item_score_state(word, false), search::kItemSearchLimit);
  if (!hits) return state.SkipWithError("search failed");
  const search::Rows rows = search::hits_to_rows(*searcher, *hits, *g_index->search_fields());
  search::RowsCache cache;
  for (auto _ : state) cache.keep(searcher, search::RowsKey{word, word, search::SearchMode::Full, settings}, rows);
  state.SetLabel("'" + word + "' " + std::to_string(rows.size()) + " rows");
}
BENCHMARK(BM_KeepRows)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  mi_option_set(mi_option_decommit_delay, 500);
  benchmark::Initialize(&argc, argv);
  auto bench = open_file_tree_bench(argc, argv, "search_call_bench");
  if (!bench) return 2;
  g_tree = bench->tree;
  platform::paths().set_override(platform::Folder::Home, g_tree);
  build_index();
  double loads[1] = {0};
  (void)::getloadavg(loads, 1);
  const auto searcher = g_index->search_reader()->reader.searcher();
  std::string sizes;
  for (const auto& segment : searcher->segment_readers()) sizes += " " + std::to_string(segment->num_docs());
  std::printf("index ready: %zu documents in %zu segments (%s); load average (1 min) %.2f\n",
              static_cast<size_t>(searcher->total_num_docs().value_or(0)), searcher->segment_readers().size(),
              sizes.c_str() + 1, loads[0]);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_index.reset();
  std::error_code ignored;
  fs::remove_all(bench->scratch, ignored);
  return 0;
}

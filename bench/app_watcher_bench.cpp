// The Applications watcher's reconcile: one bundle added to, and one
// removed from, an item index of 5,000 application documents, search,
// commit and reader reload included (the realm step finds no realm
// database). Goal: under 50 ms each, so a batch of 50 bundles settles in
// about 2.5 s.
//
// Beside it, the whole path of a desktop entry installed while the program
// runs: from the file appearing in a watched application folder to its
// document found in the index (the kernel's event, the watcher's batch
// wait, the reconcile, its commit and the reader's reload), on the real
// inotify watcher. Goal: within 2 s. Arguments: the quiet time before the
// entry comes (0: right after the previous one was found, which the
// watcher's 1.5 s between batches holds back) and how it is written
// (0: beside the folder and renamed in, as a package manager installs;
// 1: created and written in place, as an editor or a script does).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include "bench/scratch_folder.h"
#include "items/app_watch.h"
#include "items/items.h"
#include "platform/fake_icon_provider.h"
#include "platform/paths.h"
#include "sorvane/sorvane.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDocuments = 5'000;

struct Corpus {
  // Removed at exit, and by a set-up that fails.
  bench_support::ScratchFolder scratch{"app-watcher-bench"};
  items::ItemIndexCells cells;
  items::AppReconcileState state;
  mdb::ConnectionCell no_realm_db;
  items::RealmIndexMaps no_realms;
  platform::FakeIconProvider icons;
  fs::path folder;
  items::AppWatchContext context;
};

Corpus& corpus() {
  static auto* c = [] {
    auto* corpus = new Corpus;
    corpus->folder = corpus->scratch.folder;
    platform::paths().set_override(platform::Folder::AppData, corpus->folder / "data");
    auto index = items::open_item_index();
    if (!index) bench_support::fail("the item index did not open");
    auto writer = sorvane::IndexWriter::new_with_budget(*index, 15'000'000);
    auto reader = sorvane::IndexReader::open(*index);
    if (!writer || !reader) bench_support::fail("the index writer or reader did not open");
    const auto f = items::resolve_search_fields(index->schema());
    for (int i = 0; i < kDocuments; ++i) {
      items::AppRecord record;
      record.name = "Bench Application " + std::to_string(i);
      record.display_name = record.name;
      record.bundle_id = "com.bench.app" + std::to_string(i);
      record.abbrev = "ba" + std::to_string(i);
      record.path = record.location = (corpus->folder / "Applications" / (record.name + ".app")).native();
      record.label = "Installed MacOS App";
      if (!writer->add_document(items::startup_app_document(f, record, {}))) {
        bench_support::fail("a document was refused");
      }
    }
    if (!writer->commit() || !reader->reload()) bench_support::fail("the commit or the reload failed");
    corpus->cells.set_search_fields(f);
    corpus->cells.publish(std::move(*reader), std::move(*index), std::move(*writer));
    corpus->context.cells = &corpus->cells;
    corpus->context.state = &corpus->state;
    corpus->context.realm_db = &corpus->no_realm_db;
    corpus->context.realm_maps = &corpus->no_realms;
    corpus->context.icons = &corpus->icons;
    return corpus;
  }();
  return *c;
}

fs::path make_bundle(const Corpus& c) {
  const fs::path bundle = c.folder / "Applications" / "Fresh Tool.app";
  fs::create_directories(bundle / "Contents");
  std::ofstream(bundle / "Contents" / "Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleIdentifier</key><string>com.bench.fresh</string></dict></plist>\n";
  return bundle;
}

void BM_ReconcileAdd(benchmark::State& state) {
  auto& c = corpus();
  for (auto _ : state) {
    state.PauseTiming();
    const auto bundle = make_bundle(c);
    state.ResumeTiming();
    items::update_app_doc(bundle, c.context);  // on disk, not indexed: add
    state.PauseTiming();
    fs::remove_all(bundle);
    items::update_app_doc(bundle, c.context);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReconcileAdd)->Unit(benchmark::kMillisecond);

void BM_ReconcileRemove(benchmark::State& state) {
  auto& c = corpus();
  for (auto _ : state) {
    state.PauseTiming();
    const auto bundle = make_bundle(c);
    items::update_app_doc(bundle, c.context);
    fs::remove_all(bundle);
    state.ResumeTiming();
    items::update_app_doc(bundle, c.context);  // indexed, gone: remove
  }
}
BENCHMARK(BM_ReconcileRemove)->Unit(benchmark::kMillisecond);

// Whether the item index holds a document of the desktop id `id`.
bool indexed(Corpus& c, const std::string& id) {
  items::SearchReader* reader = c.cells.search_reader();
  std::shared_lock lock(reader->lock);
  const auto searcher = reader->reader.searcher();
  const auto f = items::resolve_search_fields(searcher->schema());
  auto hits = sorvane::search_top_docs(
      *searcher, sorvane::TermQuery(sorvane::Term::from_field_text(f.bundleID, id), sorvane::RecordOption::Basic), 1,
      0);
  return hits && !hits->empty();
}

void BM_EntryFoundAfterInstall(benchmark::State& state) {
  using namespace std::chrono;
  auto& c = corpus();
  const fs::path folder = c.folder / "share/applications";
  fs::create_directories(folder);
  items::AppWatchContext context = c.context;
  context.applications_root = c.folder / "no-applications-root";
  context.entry_folders = {{folder, true}};
  std::mutex lock;
  std::shared_ptr<platform::WatchChannel> channel;
  context.make_watcher = [&](std::shared_ptr<platform::WatchChannel> made) {
    std::lock_guard hold(lock);
    channel = made;
    return platform::inotify_file_watcher(std::move(made));
  };
  std::thread loop([&] { items::watch_applications(false, context); });
  std::this_thread::sleep_for(500ms);  // the watches are set up
  static int count = 0;
  const auto quiet = milliseconds(state.range(0));
  const bool in_place = state.range(1) != 0;
  for (auto _ : state) {
    std::this_thread::sleep_for(quiet);
    const std::string id = "org.bench.installed" + std::to_string(count++);
    const std::string text = "[Desktop Entry]\nType=Application\nName=Installed " + id + "\nExec=true\n";
    const auto start = steady_clock::now();
    if (in_place) {
      std::ofstream(folder / (id + ".desktop")) << text;
    } else {
      std::ofstream(c.folder / (id + ".desktop")) << text;
      fs::rename(c.folder / (id + ".desktop"), folder / (id + ".desktop"));
    }
    while (!indexed(c, id) && steady_clock::now() - start < 10s) std::this_thread::sleep_for(2ms);
    const auto took = steady_clock::now() - start;
    if (took >= 10s) state.SkipWithError("the entry was not found within 10 s");
    state.SetIterationTime(duration<double>(took).count());
  }
  {
    std::lock_guard hold(lock);
    if (channel) channel->close();
  }
  loop.join();
}
BENCHMARK(BM_EntryFoundAfterInstall)
    ->ArgsProduct({{0, 2000}, {0, 1}})
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

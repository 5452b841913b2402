// The Applications watcher's reconcile: one bundle added to, and one
// removed from, an item index of 5,000 application documents, search,
// commit and reader reload included (the realm step finds no realm
// database). Goal: under 50 ms each, so a batch of 50 bundles settles in
// about 2.5 s.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "items/app_watch.h"
#include "items/items.h"
#include "platform/fake_icon_provider.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDocuments = 5'000;

struct Corpus {
  items::ItemIndexCells cells;
  items::AppReconcileState state;
  mdb::ConnectionCell no_realm_db;
  realms::RealmIndexMaps no_realms;
  platform::FakeIconProvider icons;
  fs::path folder;
  items::AppWatchContext context;
};

Corpus& corpus() {
  static auto* c = [] {
    auto* corpus = new Corpus;
    std::string templ = (fs::temp_directory_path() / "app-watcher-bench-XXXXXX").native();
    if (!::mkdtemp(templ.data())) std::abort();
    corpus->folder = templ;
    platform::paths().set_override(platform::Folder::AppData, corpus->folder / "data");
    auto index = items::open_item_index();
    if (!index) std::abort();
    auto writer = sorvane::IndexWriter::new_with_budget(*index, 15'000'000);
    auto reader = sorvane::IndexReader::open(*index);
    if (!writer || !reader) std::abort();
    const auto f = items::resolve_search_fields(index->schema());
    for (int i = 0; i < kDocuments; ++i) {
      items::AppRecord record;
      record.name = "Bench Application " + std::to_string(i);
      record.display_name = record.name;
      record.bundle_id = "com.bench.app" + std::to_string(i);
      record.abbrev = "ba" + std::to_string(i);
      record.path = record.location = (corpus->folder / "Applications" / (record.name + ".app")).native();
      record.label = "Installed MacOS App";
      if (!writer->add_document(items::startup_app_document(f, record, {}))) std::abort();
    }
    if (!writer->commit() || !reader->reload()) std::abort();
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

}  // namespace

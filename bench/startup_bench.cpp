// The ready sequence's main-thread work: the scan of 500 synthetic bundles
// under three roots and a home folder, the item index made and filled with
// their documents and the built-in catalogue's, committed once and
// published, nothing kept (goal: under 1 s). The interface steps
// of the sequence are calls that return at once and are left out; icons
// exist already (the normal start), rendered by the counting fake provider.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/scratch_folder.h"
#include "builtins/catalog.h"
#include "builtins/catalog_index.h"
#include "config/app_context.h"
#include "items/app_scan.h"
#include "items/item_index_start.h"
#include "platform/fake_icon_provider.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBundles = 500;

using bench_support::write_file;

// A private folder that the item indexes' temporary folders go to as well.
struct Scratch : bench_support::ScratchFolder {
  Scratch() : ScratchFolder("startup-bench") { ::setenv("TMPDIR", folder.c_str(), 1); }
};

void write_bundle(const fs::path& bundle, const std::string& id) {
  write_file(bundle / "Contents/Info.plist",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
             "\t<key>CFBundleExecutable</key>\n\t<string>app</string>\n"
             "\t<key>CFBundleIdentifier</key>\n\t<string>" +
                 id +
                 "</string>\n"
                 "\t<key>CFBundleName</key>\n\t<string>" +
                 bundle.stem().string() +
                 "</string>\n"
                 "\t<key>CFBundleIconFile</key>\n\t<string>AppIcon</string>\n"
                 "</dict>\n</plist>\n");
  write_file(bundle / "Contents/MacOS/app", "binary");
}

struct Fixture {
  Scratch scratch;
  std::vector<items::ScanRoot> fixed;
  fs::path home;
  platform::FakeIconProvider icons;
  nlohmann::json catalogue = builtins::builtin_catalog(config::SemVer{});

  Fixture() {
    const fs::path root = scratch.folder;
    const char* words[] = {"Photo", "Text", "Code", "Music", "Book", "Mail", "Note", "Map", "Clock", "Café"};
    for (int i = 0; i < kBundles; ++i) {
      const std::string name = std::string(words[i % 10]) + words[(i / 10) % 10] + " " + std::to_string(i);
      fs::path folder = i < 250   ? root / "apps"
                        : i < 400 ? root / "sys"
                        : i < 450 ? root / "core"
                                  : root / "home/Applications";
      write_bundle(folder / (name + ".app"), "com.example.app" + std::to_string(i));
    }
    fixed = {
        {root / "apps", "Installed MacOS App"}, {root / "sys", "MacOS built-in app"}, {root / "core", "MacOS Utility"}};
    home = root / "home";
    platform::paths().set_override(platform::Folder::AppData, root / "data");
  }
};

Fixture& fixture() {
  static auto* built = new Fixture();
  return *built;
}

void BM_ReadySequence(benchmark::State& state) {
  auto& f = fixture();
  std::ostringstream sink;
  for (auto _ : state) {
    // Each start has its own handles, as a process.
    auto cells = std::make_unique<items::ItemIndexCells>();
    const auto roots = items::application_scan_roots(f.home, false, f.fixed);
    const auto records = items::scan_application_roots(roots, f.icons);
    items::start_item_index(records, *cells, sink, nullptr, {},
                            [&f](const items::SearchFields& fields, std::vector<sorvane::DefaultDocument>& documents) {
                              builtins::append_builtin_catalogue_documents(f.catalogue, fields, documents);
                            });

    state.PauseTiming();
    if (records.size() != kBundles) state.SkipWithError("not every bundle was found");
    cells.reset();
    state.ResumeTiming();
  }
  state.counters["bundles"] = kBundles;
  state.counters["catalogue"] = static_cast<double>(f.catalogue.size());
}
BENCHMARK(BM_ReadySequence)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

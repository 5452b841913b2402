// The start-up scan for applications: 500 synthetic bundles under three
// roots and a home folder, scan plus start-up documents.
//   Warm: every icon file exists (the normal start; goal: under 150 ms).
//   Cold: the icon folder removed before each run, so every icon is
//         rendered and written: with the counting fake provider (WebP
//         encoding and the file writes) and, when a display can be opened,
//         with the desktop's icon theme.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/scratch_folder.h"
#include "items/app_documents.h"
#include "items/app_scan.h"
#include "items/localized_names.h"
#include "platform/fake_icon_provider.h"
#include "platform/paths.h"
#include "sorvane/sorvane.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBundles = 500;

// A private folder, removed when the program ends.
const fs::path& scratch_folder() {
  static const bench_support::ScratchFolder scratch("app-scan-bench");
  return scratch.folder;
}

using bench_support::write_file;

// A bundle as the system lays it out: Info.plist, an executable and a few
// resources inside Contents (which the scan must never enter).
void write_bundle(const fs::path& bundle, const std::string& id) {
  write_file(
      bundle / "Contents/Info.plist",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n"
      "\t<key>CFBundleExecutable</key>\n\t<string>app</string>\n"
      "\t<key>CFBundleIdentifier</key>\n\t<string>" +
          id +
          "</string>\n"
          "\t<key>CFBundleName</key>\n\t<string>" +
          bundle.stem().string() +
          "</string>\n"
          "\t<key>CFBundleIconFile</key>\n\t<string>AppIcon</string>\n"
          "\t<key>CFBundleShortVersionString</key>\n\t<string>1.0</string>\n"
          "</dict>\n</plist>\n");
  write_file(bundle / "Contents/MacOS/app", "binary");
  for (int r = 0; r < 8; ++r) write_file(bundle / "Contents/Resources" / ("r" + std::to_string(r) + ".png"), "png");
  write_file(bundle / "Contents/Frameworks/Nested.framework/Helper.app/Contents/Info.plist", "<plist/>");
}

// 500 bundles: 250 in "apps" (a fifth of them two folders down), 150 in
// "sys", 50 in "core", 50 in the home folder's Applications.
struct Tree {
  std::vector<items::ScanRoot> roots;
};

const Tree& tree() {
  static const Tree built = [] {
    const fs::path root = scratch_folder();
    const char* words[] = {"Photo", "Text", "Code", "Music", "Book", "Mail", "Note", "Map", "Clock", "Café"};
    for (int i = 0; i < kBundles; ++i) {
      const std::string name = std::string(words[i % 10]) + words[(i / 10) % 10] + " " + std::to_string(i);
      fs::path folder = i < 250   ? (i % 5 == 0 ? root / "apps/Group/Sub" : root / "apps")
                        : i < 400 ? root / "sys"
                        : i < 450 ? root / "core"
                                  : root / "home/Applications";
      write_bundle(folder / (name + ".app"), "com.example.app" + std::to_string(i));
    }
    Tree t;
    t.roots = items::application_scan_roots(root / "home", false,
                                            {{root / "apps", "Installed MacOS App"},
                                             {root / "sys", "MacOS built-in app"},
                                             {root / "core", "MacOS Utility"}});
    platform::paths().set_override(platform::Folder::AppData, root / "data");
    return t;
  }();
  return built;
}

void scan_and_documents(benchmark::State& state, platform::IconProvider& icons, bool cold) {
  const auto& roots = tree().roots;
  const auto schema = items::build_item_schema();
  const auto fields = items::resolve_search_fields(schema);
  const auto& languages = items::user_languages();
  items::scan_application_roots(roots, icons);  // the warm cache
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      fs::remove_all(scratch_folder() / "data/.app-icons");
      state.ResumeTiming();
    }
    const auto records = items::scan_application_roots(roots, icons);
    if (records.size() != kBundles) state.SkipWithError("not every bundle was found");
    for (const auto& record : records) benchmark::DoNotOptimize(items::startup_app_document(fields, record, languages));
  }
  state.counters["bundles"] = kBundles;
}

void BM_AppScanWarmIcons(benchmark::State& state) {
  platform::FakeIconProvider icons;
  scan_and_documents(state, icons, false);
}
BENCHMARK(BM_AppScanWarmIcons)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AppScanColdIconsFake(benchmark::State& state) {
  platform::FakeIconProvider icons;
  scan_and_documents(state, icons, true);
}
BENCHMARK(BM_AppScanColdIconsFake)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AppScanColdIconsDesktop(benchmark::State& state) {
  static const bool display = gtk_init_check(nullptr, nullptr);
  if (!display) {
    state.SkipWithError("no display");
    for (auto _ : state) {
    }
    return;
  }
  scan_and_documents(state, platform::desktop_icons(), true);
}
BENCHMARK(BM_AppScanColdIconsDesktop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The start-up scan on a desktop: 2,000 generated desktop entries in two
// application folders, each with its own icon, read into application records
// with their icon files.
//   Cold: the icon folder removed before each run, so every icon is loaded
//         and written (goal: 150 ms). Half the entries name a theme icon
//         (the desktop's theme when a display can be opened, else the
//         counting fake), half an image file of their own.
//   Warm: every icon file exists, the normal start (goal: 30 ms).
// Beside them, the bundle scan (app_scan_bench.cpp) of the same count of
// bundles, warm and cold, with the counting fake's icons.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/scratch_folder.h"
#include "items/app_scan.h"
#include "platform/fake_icon_provider.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 2000;

// A private folder, removed when the program ends.
const fs::path& scratch_folder() {
  static const bench_support::ScratchFolder scratch("desktop-entries-bench");
  return scratch.folder;
}

using bench_support::write_file;

void write_png(const fs::path& file, int side, guint32 colour) {
  fs::create_directories(file.parent_path());
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side);
  gdk_pixbuf_fill(image, colour);
  gdk_pixbuf_save(image, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(image);
}

// 2,000 entries: 1,500 system ones (a tenth in a vendor subfolder), 500 the
// user's; even ones name a theme icon, odd ones a 128-pixel PNG.
const std::vector<platform::ApplicationFolder>& folders() {
  static const std::vector<platform::ApplicationFolder> built = [] {
    const fs::path root = scratch_folder();
    const char* words[] = {"Photo", "Text", "Code", "Music", "Book", "Mail", "Note", "Map", "Clock", "Café"};
    const char* themed[] = {"accessories-text-editor", "utilities-terminal", "web-browser", "system-file-manager"};
    for (int i = 0; i < kEntries; ++i) {
      const std::string name = std::string(words[i % 10]) + words[(i / 10) % 10] + " " + std::to_string(i);
      const fs::path folder = i < 1500 ? (i % 10 == 0 ? root / "sys/applications/vendor" : root / "sys/applications")
                                       : root / "user/applications";
      std::string icon = themed[i % 4];
      if (i % 2 == 1) {
        const fs::path png = root / "pictures" / ("icon" + std::to_string(i) + ".png");
        write_png(png, 128, 0xff000000u | static_cast<guint32>(i) << 8);
        icon = png.string();
      }
      std::ostringstream text;
      text << "[Desktop Entry]\nType=Application\nName=" << name << "\nName[de]=" << name << " DE\n"
           << "GenericName=Generic " << i << "\nKeywords=one;two;three;\nExec=true %U\nIcon=" << icon
           << "\nCategories=Utility;\nComment=An application of the benchmark\n";
      write_file(folder / ("org.example.app" + std::to_string(i) + ".desktop"), text.str());
    }
    platform::paths().set_override(platform::Folder::AppData, root / "data");
    return std::vector<platform::ApplicationFolder>{{root / "user/applications", true},
                                                    {root / "sys/applications", false}};
  }();
  return built;
}

// 2,000 bundles, each an Info.plist and its program: 1,500 in one root (a
// tenth of them a folder down), 500 in the home folder's Applications.
const std::vector<items::ScanRoot>& bundle_roots() {
  static const std::vector<items::ScanRoot> built = [] {
    const fs::path root = scratch_folder() / "bundles";
    for (int i = 0; i < kEntries; ++i) {
      const fs::path folder =
          i < 1500 ? (i % 10 == 0 ? root / "apps/Group" : root / "apps") : root / "home/Applications";
      const fs::path bundle = folder / ("App " + std::to_string(i) + ".app");
      write_file(bundle / "Contents/Info.plist",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                 "\t<key>CFBundleIdentifier</key>\n\t<string>com.example.bundle" + std::to_string(i) + "</string>\n"
                 "\t<key>CFBundleName</key>\n\t<string>App " + std::to_string(i) + "</string>\n"
                 "</dict>\n</plist>\n");
      write_file(bundle / "Contents/MacOS/app", "binary");
    }
    (void)folders();  // the application-data folder
    return items::application_scan_roots(root / "home", false, {{root / "apps", "Installed MacOS App"}});
  }();
  return built;
}

void scan(benchmark::State& state, platform::IconProvider& icons, bool cold, bool bundles = false) {
  const auto& where = bundles ? std::vector<platform::ApplicationFolder>() : folders();
  const auto& roots = bundles ? bundle_roots() : std::vector<items::ScanRoot>();
  std::ostringstream notes;
  items::scan_installed_applications(roots, where, notes, icons);  // the warm cache
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      fs::remove_all(scratch_folder() / "data/.app-icons");
      state.ResumeTiming();
    }
    const auto records = items::scan_installed_applications(roots, where, notes, icons);
    if (records.size() != kEntries) state.SkipWithError("not every entry was found");
  }
  state.counters[bundles ? "bundles" : "entries"] = kEntries;
}

platform::IconProvider* desktop_or_none() {
  static const bool display = gtk_init_check(nullptr, nullptr);
  return display ? &platform::desktop_icons() : nullptr;
}

void BM_DesktopEntriesWarm(benchmark::State& state) {
  platform::FakeIconProvider icons;
  scan(state, icons, false);
}
BENCHMARK(BM_DesktopEntriesWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DesktopEntriesColdFakeIcons(benchmark::State& state) {
  platform::FakeIconProvider icons;
  scan(state, icons, true);
}
BENCHMARK(BM_DesktopEntriesColdFakeIcons)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DesktopEntriesColdDesktopIcons(benchmark::State& state) {
  auto* icons = desktop_or_none();
  if (!icons) {
    state.SkipWithError("no display");
    for (auto _ : state) {
    }
    return;
  }
  scan(state, *icons, true);
}
BENCHMARK(BM_DesktopEntriesColdDesktopIcons)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DesktopEntriesWarmDesktopIcons(benchmark::State& state) {
  auto* icons = desktop_or_none();
  if (!icons) {
    state.SkipWithError("no display");
    for (auto _ : state) {
    }
    return;
  }
  scan(state, *icons, false);
}
BENCHMARK(BM_DesktopEntriesWarmDesktopIcons)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BundlesWarm(benchmark::State& state) {
  platform::FakeIconProvider icons;
  scan(state, icons, false, true);
}
BENCHMARK(BM_BundlesWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BundlesColdFakeIcons(benchmark::State& state) {
  platform::FakeIconProvider icons;
  scan(state, icons, true, true);
}
BENCHMARK(BM_BundlesColdFakeIcons)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

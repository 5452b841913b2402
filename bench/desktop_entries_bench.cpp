// The start-up scan on a desktop: 2,000 generated desktop entries in two
// application folders, each with its own icon, read into application records
// with their icon files.
//   Cold: the icon folder removed before each run, so every icon is loaded
//         and written (goal: 150 ms). Half the entries name a theme icon
//         (the desktop's theme when a display can be opened, else the
//         counting fake), half an image file of their own.
//   Warm: every icon file exists, the normal start (goal: 30 ms).
// Each run also counts cpu_ms, the processor time of all the process's
// threads per scan: on a shared machine the wall time alone hides it.
// Beside them, the bundle scan (app_scan_bench.cpp) of the same count of
// bundles, warm and cold, with the counting fake's icons.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <time.h>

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

// An opaque picture as an application's icon has one: a disc shaded from
// its centre on a background of its own colour, both from `seed`, so no two
// pictures are alike and the encoder meets edges and gradients.
void write_png(const fs::path& file, int side, int seed) {
  fs::create_directories(file.parent_path());
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side);
  guchar* pixels = gdk_pixbuf_get_pixels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  const int centre = side / 2;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      guchar* at = pixels + y * stride + x * 4;
      const int d2 = (x - centre) * (x - centre) + (y - centre) * (y - centre);
      const bool disc = d2 < (side * side) / 6;
      const int shade = disc ? 255 - d2 * 255 / ((side * side) / 6 + 1) : 40 + (x + y) * 60 / (2 * side);
      at[0] = static_cast<guchar>(disc ? (seed * 37 + shade) & 0xff : (seed * 11) & 0x7f);
      at[1] = static_cast<guchar>(disc ? shade : (seed * 5 + y) & 0xff);
      at[2] = static_cast<guchar>(disc ? (seed * 91) & 0xff : shade);
      at[3] = 0xff;
    }
  }
  gdk_pixbuf_save(image, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(image);
}

// 2,000 entries: 1,500 system ones (a tenth in a vendor subfolder), 500 the
// user's; even ones name a theme icon, odd ones a 128-pixel PNG of its own.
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
        write_png(png, 128, i);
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
                 "\t<key>CFBundleIdentifier</key>\n\t<string>com.example.bundle" +
                     std::to_string(i) +
                     "</string>\n"
                     "\t<key>CFBundleName</key>\n\t<string>App " +
                     std::to_string(i) +
                     "</string>\n"
                     "</dict>\n</plist>\n");
      write_file(bundle / "Contents/MacOS/app", "binary");
    }
    (void)folders();  // the application-data folder
    return items::application_scan_roots(root / "home", false, {{root / "apps", "Installed MacOS App"}});
  }();
  return built;
}

double process_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void scan(benchmark::State& state, platform::IconProvider& icons, bool cold, bool bundles = false) {
  const auto& where = bundles ? std::vector<platform::ApplicationFolder>() : folders();
  const auto& roots = bundles ? bundle_roots() : std::vector<items::ScanRoot>();
  std::ostringstream notes;
  items::scan_installed_applications(roots, where, notes, icons);  // the warm cache
  double processor = 0;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      fs::remove_all(scratch_folder() / "data/.app-icons");
      state.ResumeTiming();
    }
    const double before = process_seconds();
    const auto records = items::scan_installed_applications(roots, where, notes, icons);
    processor += process_seconds() - before;
    if (records.size() != kEntries) state.SkipWithError("not every entry was found");
  }
  state.counters[bundles ? "bundles" : "entries"] = kEntries;
  // The processor time of every thread of the process, per scan.
  state.counters["cpu_ms"] = benchmark::Counter(processor * 1e3 / static_cast<double>(state.iterations()));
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

// The ready sequence's main-thread time: the scan of 500 synthetic bundles
// under three roots and a home folder, the item index made and filled with
// their documents, then the built-in catalogue committed and the reader
// reloaded (goal: under 1 s). The interface steps are no-ops here; icons
// exist already (the normal start), rendered by the counting fake provider.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/ready_sequence.h"
#include "application_settings/app_settings_cell.h"
#include "builtins/catalog.h"
#include "config/app_context.h"
#include "items/app_scan.h"
#include "platform/fake_icon_provider.h"
#include "platform/paths.h"
#include "runtime/lifecycle.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBundles = 500;

struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "startup-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    // The item indexes' temporary folders go here too.
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  fs::path folder;
};

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

void write_bundle(const fs::path& bundle, const std::string& id) {
  write(bundle / "Contents/Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>CFBundleExecutable</key>\n\t<string>app</string>\n"
        "\t<key>CFBundleIdentifier</key>\n\t<string>" + id + "</string>\n"
        "\t<key>CFBundleName</key>\n\t<string>" + bundle.stem().string() + "</string>\n"
        "\t<key>CFBundleIconFile</key>\n\t<string>AppIcon</string>\n"
        "</dict>\n</plist>\n");
  write(bundle / "Contents/MacOS/app", "binary");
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
      fs::path folder = i < 250 ? root / "apps" : i < 400 ? root / "sys" : i < 450 ? root / "core" : root / "home/Applications";
      write_bundle(folder / (name + ".app"), "com.example.app" + std::to_string(i));
    }
    fixed = {{root / "apps", "Installed MacOS App"}, {root / "sys", "MacOS built-in app"}, {root / "core", "MacOS Utility"}};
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
  std::size_t last_scan = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each start has its own settings, lifecycle and handles, as a process.
    auto settings = std::make_unique<application_settings::SettingsCell>();
    application_settings::ApplicationSettings record;
    record.onboardingComplete = true;
    record.menuBarIcon = true;
    record.clipboardHistoryEnabled = true;
    settings->set(record);
    auto lifecycle = std::make_unique<runtime::Lifecycle>();
    auto cells = std::make_unique<items::ItemIndexCells>();
    app::ReadyContext c;
    c.settings = settings.get();
    c.lifecycle = lifecycle.get();
    c.cells = cells.get();
    c.app_identifier = "com.vantrel.macos";
    c.arguments = [] { return std::vector<std::string>{"--autostart"}; };
    c.load_launcher_shortcut = [] { return std::optional<std::string>(); };
    c.build_tray = [](const std::optional<std::string>&) { return sorvane::ok(); };
    c.open_onboarding_window = [] {};
    c.set_activation_policy = [](std::string_view) {};
    c.spawn_shortcut_registration = [] {};
    c.create_main_panel = [](bool) {};
    c.full_disk_access = [] { return false; };
    c.home = [&f]() -> sorvane::Result<fs::path> { return f.home; };
    c.fixed_roots = f.fixed;
    c.scan = [&f, &last_scan](const std::vector<items::ScanRoot>& roots) {
      auto records = items::scan_application_roots(roots, f.icons);
      last_scan = records.size();
      return records;
    };
    c.reconcile_instant_send_actions = [] {};
    c.import_apple_shortcuts = [] {};
    c.start_memory_relief = [] {};
    c.builtin_catalog = [&f] { return f.catalogue; };
    c.out = &sink;
    c.err = &sink;
    state.ResumeTiming();

    app::run_ready_sequence(c);

    state.PauseTiming();
    if (last_scan != kBundles) state.SkipWithError("not every bundle was found");
    cells.reset();
    state.ResumeTiming();
  }
  state.counters["bundles"] = kBundles;
  state.counters["catalogue"] = static_cast<double>(f.catalogue.size());
}
BENCHMARK(BM_ReadySequence)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

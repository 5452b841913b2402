// The notes vault: load_notes_vault (the walk with its ignore files, the
// note records and their order) over a vault of 5,000 files in nested
// folders, some of them excluded by .gitignore and .ignore files. The file
// switcher asks for it on the main thread (goal: under 100 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "builtins/notes_vault.h"

namespace {

namespace fs = std::filesystem;

// A git work tree of 50 project folders, 5 sub-folders each, 20 files per
// sub-folder: notes (.md, .txt), other files, and drafts and build output
// that the ignore files exclude.
struct Vault {
  Vault() {
    std::string templ = (fs::temp_directory_path() / "notes-vault-bench-XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    root = templ;
    fs::create_directories(root / ".git");
    std::ofstream(root / ".gitignore") << "build/\n*.log\n";
    static const char* kinds[] = {".md", ".txt", ".md", ".png", ".md", ".log", ".draft.md", ".txt", ".pdf", ".md"};
    int made = 0;
    for (int project = 0; project < 50; ++project) {
      const auto folder = root / ("Project " + std::to_string(project));
      fs::create_directories(folder);
      std::ofstream(folder / ".ignore") << "*.draft.md\n";
      for (int sub = 0; sub < 5; ++sub) {
        const auto inner = folder / (sub == 4 ? std::string("build") : "Topic " + std::to_string(sub));
        fs::create_directories(inner);
        for (int i = 0; i < 20; ++i, ++made) {
          std::ofstream(inner / ("note " + std::to_string(made) + kinds[made % 10])) << "text " << made;
        }
      }
    }
    settings.vault = root.string();
    cell.set(settings);
    context.settings = &cell;
  }
  ~Vault() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
  application_settings::ApplicationSettings settings;
  application_settings::SettingsCell cell;
  builtins::NotesVaultContext context;
};

void BM_LoadNotesVault(benchmark::State& state) {
  static Vault vault;
  std::size_t listed = 0;
  for (auto _ : state) {
    auto reply = builtins::load_notes_vault(vault.context);
    listed = reply["file_list"].size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["notes"] = static_cast<double>(listed);
}
BENCHMARK(BM_LoadNotesVault)->Unit(benchmark::kMillisecond);

}  // namespace

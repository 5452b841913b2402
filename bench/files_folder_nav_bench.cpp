// Folder navigation: navigate_to_folder (listing, clearing, refilling and
// reloading the folder-navigation index) on folders of 1,000 and 10,000
// entries (goals: under 100 ms and under 1 s), and alt_vezo_search per
// keystroke in the 10,000-entry folder (goal: under 5 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "files/files.h"
#include "files/folder_navigation.h"
#include "search/folder_nav_search.h"
#include "search/search.h"

namespace {

namespace fs = std::filesystem;

// The index's own lines would drown the report, which goes to standard
// output too: while one lives, they go to a sink instead.
struct QuietLines {
  QuietLines() : saved(std::cout.rdbuf(sink.rdbuf())) {}
  ~QuietLines() { std::cout.rdbuf(saved); }
  std::ostringstream sink;
  std::streambuf* saved;
};

// A private TMPDIR holding folders "1000" and "10000" of named files.
struct Folders {
  Folders() {
    std::string templ = (fs::temp_directory_path() / "folder-nav-bench-XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    root = templ;
    ::setenv("TMPDIR", root.c_str(), 1);  // the index folder goes here too
    static const char* words[] = {"Invoice",     "meeting notes", "Holiday_photo", "report",
                                  "budget-2024", "Résumé",        "draft",         "ProjectPlan"};
    for (const int count : {1'000, 10'000}) {
      const auto folder = root / std::to_string(count);
      fs::create_directories(folder);
      for (int i = 0; i < count; ++i) {
        std::ofstream(folder / (std::string(words[i % 8]) + " " + std::to_string(i) + (i % 3 ? ".txt" : ".pdf")));
      }
    }
    QuietLines quiet;
    files::open_folder_nav_index(cells);
  }
  ~Folders() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
  files::FolderNavCells cells;
};

Folders& folders() {
  static Folders f;
  return f;
}

void BM_NavigateToFolder(benchmark::State& state) {
  auto& f = folders();
  const nlohmann::json folder_object = {{"location", (f.root / std::to_string(state.range(0))).string()}};
  QuietLines quiet;
  for (auto _ : state) {
    auto reply = files::navigate_to_folder_impl(f.cells, folder_object);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_NavigateToFolder)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_FolderSearchKeystroke(benchmark::State& state) {
  auto& f = folders();
  QuietLines quiet;
  files::navigate_to_folder_impl(f.cells, {{"location", (f.root / "10000").string()}});
  const char* keystrokes[] = {"r", "re", "rep", "repo", "report", "resume", "meeting n", "budgte"};
  std::size_t i = 0;
  for (auto _ : state) {
    auto reply = search::folder_nav_search(f.cells, keystrokes[i++ % 8]);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_FolderSearchKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace

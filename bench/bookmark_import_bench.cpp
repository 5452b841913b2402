// The bookmark import: reindex_browsers over a home folder holding a
// Chromium profile of 5,000 bookmarks (bar links and one level of folders)
// and a Firefox profile whose places database holds 5,000 bookmarks: read,
// copied, built into item documents, added in one batch, committed and the
// reader reloaded. A browser toggle in the settings page waits for it
// (goal: under 250 ms).
#include <benchmark/benchmark.h>
#include <mimalloc.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "application_settings/application_settings.h"
#include "integrations/bookmarks.h"
#include "items/items.h"
#include "mdb/mdb.h"
#include "sorvane/sorvane.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Times a whole import pass over a generated home folder. Home writes both browser profiles to
// disk once per process, and fresh_index makes the writer and reader that reindex_browsers reaches
// through the cells. All of that is ready before the timed loop starts. Passes after the first
// work on whatever the pass before left in the index, and the bookmarks are counted once the loop
// has ended.
constexpr int kEach = 5000;

// The two word picks turn at different speeds, giving 36 pairs, and the number between them keeps
// each title distinct. For i = 8: 8 % 6 = 2 and 8 / 6 = 1, so "Release notes 8 Docs".
std::string title(int i) {
  static const char* words[] = {"GitHub", "Docs", "Release notes", "Weekly Plan", "Recipes", "API Reference 2"};
  return std::string(words[i % 6]) + " " + std::to_string(i) + " " + words[(i / 6) % 6];
}

struct Home {
  Home() {
    std::string templ = (fs::temp_directory_path() / "bookmark-bench-XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    root = templ;
    write_chromium();
    write_places();
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~Home() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // 1,000 links on the bar and 100 folders of 40 links each.
  void write_chromium() const {
    json bar = json::array();
    int n = 0;
    for (; n < 1000; ++n) bar.push_back(link(n));
    // n runs on from the bar links, so ids stay unique across both loops: (5000 - 1000) / 40 = 100
    // folders. The inner loop doesn't test kEach, so a value that isn't 1,000 plus a multiple of
    // 40 would overshoot.
    while (n < kEach) {
      json children = json::array();
      for (int i = 0; i < 40; ++i, ++n) children.push_back(link(n));
      // n has already moved past the children here: the first folder holds c-1000 to c-1039 and is
      // folder-1040.
      bar.push_back({{"type", "folder"},
                     {"guid", "folder-" + std::to_string(n)},
                     {"name", "Folder"},
                     {"children", std::move(children)}});
    }
    const fs::path file = root / ".config/google-chrome/Default/Bookmarks";
    fs::create_directories(file.parent_path());
    // The unnamed stream closes at the end of this statement, so the file is complete before
    // anything reads it.
    std::ofstream(file) << json{{"roots", {{"bookmark_bar", {{"children", std::move(bar)}}}}}}.dump();
  }
  static json link(int i) {
    return {{"type", "url"},
            {"guid", "c-" + std::to_string(i)},
            {"name", title(i)},
            {"url", "https://docs.site" + std::to_string(i % 97) + ".example.com/page/" + std::to_string(i)}};
  }

  void write_places() const {
    const fs::path file = root / ".mozilla/firefox/p.default-release/places.sqlite";
    fs::create_directories(file.parent_path());
    auto db = mdb::Connection::open(file);
    // One transaction spans all 10,000 inserts; without it SQLite would commit each row by itself.
    if (!db || !db->execute("CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT)") ||
        !db->execute("CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER, title TEXT, "
                     "guid TEXT)") ||
        !db->execute("BEGIN")) {
      std::abort();
    }
    for (int i = 0; i < kEach; ++i) {
      auto place = db->prepare("INSERT INTO moz_places (id, url) VALUES (?1, ?2)");
      auto mark = db->prepare("INSERT INTO moz_bookmarks (type, fk, title, guid) VALUES (1, ?1, ?2, ?3)");
      // The explicit id i + 1 is what the bookmark's fk is bound to below, which pairs each
      // bookmark with its own address.
      if (!place || !mark || !place->bind_int(1, i + 1) ||
          !place->bind_text(2, "https://www.mozilla" + std::to_string(i % 53) + ".org/" + std::to_string(i)) ||
          !place->run() || !mark->bind_int(1, i + 1) || !mark->bind_text(2, title(i)) ||
          !mark->bind_text(3, "f-" + std::to_string(i)) || !mark->run()) {
        std::abort();
      }
    }
    if (!db->execute("COMMIT")) std::abort();
  }

  fs::path root;
};

std::unique_ptr<items::ItemIndexCells> fresh_index() {
  auto cells = std::make_unique<items::ItemIndexCells>();
  auto index = items::open_item_index();
  if (!index) std::abort();
  auto writer = sorvane::IndexWriter::new_with_budget(*index, 50'000'000);
  auto reader = sorvane::IndexReader::open(*index);
  if (!writer || !reader) std::abort();
  // The schema has to be read before publish, which is handed the index by move.
  cells->set_search_fields(items::resolve_search_fields(index->schema()));
  cells->publish(std::move(*reader), std::move(*index), std::move(*writer));
  return cells;
}

void BM_ReindexBrowsers10k(benchmark::State& state) {
  // Freed memory is held as the program holds it from its start
  // (app::hold_freed_memory_for_reuse).
  mi_option_set(mi_option_decommit_delay, 500);
  // Static, because the library may call this function several times while it settles the
  // iteration count; the profiles are then written only once.
  static Home home;
  auto cells = fresh_index();
  application_settings::SettingsCell settings;
  auto record = application_settings::default_app_settings();
  record.chrome = true;
  record.firefox = true;
  settings.set(record);
  for (auto _ : state) integrations::reindex_browsers(settings, *cells, home.root);
  // Taken after the loop, so the count reflects the last pass; -1 marks a count that failed.
  auto searcher = cells->search_reader()->reader.searcher();
  auto count = sorvane::TermQuery(sorvane::Term::from_field_text(cells->search_fields()->kind, "Bookmark"),
                                  sorvane::RecordOption::Basic)
                   .count(*searcher);
  state.counters["bookmarks"] = count ? static_cast<double>(*count) : -1;
}
BENCHMARK(BM_ReindexBrowsers10k)->Unit(benchmark::kMillisecond);

}  // namespace

// The rebuild of one realm's index: 2,000 item rows (1,000 applications,
// half of them copied from the main index, 500 bookmarks and 500 files) and
// a followed folder of 10,000 files in 100 sub-folders, read from a real
// realm database and indexed into a fresh index. Goal: under 1 s.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "file_tree_bench.h"
#include "mdb/mdb.h"
#include "mdb/realm_db.h"
#include "realms/realm_index.h"
#include "realms/realm_statements.h"

namespace {

namespace fs = std::filesystem;

// Sets up a throwaway folder tree, main index and realm database, then times how long one realm's
// index takes to be dropped, built again and found. The RealmBench constructor does the set-up
// before the timed loop and ties the pieces together in one context. The loop passes that context
// and the id 'r' to the clean-up and hydrate calls, then looks for the new index in the maps the
// context points to.
constexpr int kApplications = 1'000;
constexpr int kBookmarks = 500;
constexpr int kFiles = 500;
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

void ok(bool done, const std::string& what) {
  if (!done) throw std::runtime_error(what);
}

struct RealmBench {
  RealmBench() {
    std::string pattern = (fs::temp_directory_path() / "vantrel-realm-bench-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so it needs the string's own writable
    // buffer.
    ok(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    folder = fs::canonical(pattern);
    // The realm indexes are made in TMPDIR: in the scratch folder, for this
    // run only.
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir = old;
    ::setenv("TMPDIR", folder.c_str(), 1);
    make_followed_folder();
    cells = fresh_index();
    fill_main_index();
    fill_realm_db();
    // The context keeps the addresses of this object's members, so a RealmBench must stay where it
    // was built.
    context.realm_db = &realm_db;
    context.cells = cells.get();
    context.maps = &maps;
    context.documents.main_db = nullptr;
    context.out = &quiet;
    context.err = &quiet;
    maps.create();
  }
  ~RealmBench() {
    // An empty optional means TMPDIR was not set before, so it is removed again rather than left
    // as an empty string.
    if (old_tmpdir) {
      ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  void make_followed_folder() {
    for (int d = 0; d < kFolders; ++d) {
      const fs::path sub = folder / "followed" / ("project " + std::to_string(d));
      fs::create_directories(sub);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        // Odd numbers become .md and even ones .txt: "Meeting notes 7.md", "Meeting notes 8.txt".
        std::ofstream(sub / ("Meeting notes " + std::to_string(f) + (f % 2 ? ".md" : ".txt"))) << "x";
      }
    }
  }

  void fill_main_index() {
    const auto& f = *cells->search_fields();
    auto* writer = cells->index_writer();
    // Steps by two, so App 0, 2 and on to 998 go in: 500 documents. Their ids are spelled exactly
    // as the item ids in fill_realm_db; the odd applications exist only as rows.
    for (int i = 0; i < kApplications; i += 2) {
      sorvane::DefaultDocument doc;
      doc.add_text(f.id, "/Applications/App " + std::to_string(i) + ".app");
      doc.add_text(f.name, "App " + std::to_string(i));
      doc.add_text(f.kind, "Application");
      ok(static_cast<bool>(writer->writer.add_document(std::move(doc))), "main add");
    }
    ok(static_cast<bool>(writer->writer.commit()), "main commit");
    ok(static_cast<bool>(cells->search_reader()->reader.reload()), "main reload");
  }

  void fill_realm_db() {
    auto connection = mdb::init_realm_db(folder / "data", mdb::InitContext{&quiet, &quiet});
    ok(static_cast<bool>(connection), "realm db");
    auto& db = *connection;
    ok(static_cast<bool>(db.execute("INSERT INTO Realms (realm_id, name, iat, uat) VALUES ('r', 'R', 1, 1)")), "realm");
    ok(static_cast<bool>(db.execute("BEGIN")), "begin");
    // Counts on across the item calls: the followed folder gets 0, applications 1 to 1000,
    // bookmarks 1001 to 1500, files 1501 to 2000.
    int position = 0;
    auto item = [&](const std::string& id, const std::string& name, const std::string& kind,
                    const std::optional<std::string>& description, const std::optional<std::string>& path) {
      ok(static_cast<bool>(realms::run(db,
                                       "INSERT INTO RealmItems (realm_id, item_id, name, kind, description, path, "
                                       "position, iat) VALUES ('r', ?1, ?2, ?3, ?4, ?5, ?6, 1)",
                                       {id, name, kind, description, path, std::int64_t{position++}})),
         "item");
    };
    const fs::path followed = folder / "followed";
    item(followed.string(), "followed", "dir", "children_count:100", followed.string());
    for (int i = 0; i < kApplications; ++i) {
      item("/Applications/App " + std::to_string(i) + ".app", "App " + std::to_string(i), "Application", std::nullopt,
           std::nullopt);
    }
    for (int i = 0; i < kBookmarks; ++i) {
      item("https://site" + std::to_string(i) + ".example.com/", "Bookmark Site " + std::to_string(i), "Bookmark",
           std::nullopt, std::nullopt);
    }
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = (folder / ("Report_" + std::to_string(i) + ".pdf")).string();
      item(path, "Report_" + std::to_string(i) + ".pdf", "File", std::nullopt, path);
    }
    ok(static_cast<bool>(db.execute("COMMIT")), "commit");
    // db refers to the connection moved from here, so it must not be used after this line.
    realm_db.set(std::make_shared<mdb::SharedConnection>(std::move(*connection)));
  }

  fs::path folder;
  std::optional<std::string> old_tmpdir;
  // Takes the messages of the database set-up and the rebuild. It is declared before the members
  // that are given its address, so it is destroyed after them.
  std::ostringstream quiet;
  std::unique_ptr<items::ItemIndexCells> cells;
  mdb::ConnectionCell realm_db;
  items::RealmIndexMaps maps;
  realms::RealmIndexContext context;
};

void BM_RealmRebuild(benchmark::State& state) {
  RealmBench bench;
  std::uint64_t documents = 0;
  for (auto _ : state) {
    // Drops what the previous round built, so that each round measures a whole build.
    realms::cleanup_realm_index("r", bench.context);
    realms::hydrate_realm_ledger("r", bench.context);
    auto realm = items::realm_index_lookup("r", bench.maps);
    if (!realm) {
      state.SkipWithError("no realm index was built");
      return;
    }
    documents = realm->reader->searcher()->total_num_docs().value_or(0);
  }
  state.counters["documents"] = static_cast<double>(documents);
}
// Wall time, so that work on other threads and time spent waiting count too.
BENCHMARK(BM_RealmRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

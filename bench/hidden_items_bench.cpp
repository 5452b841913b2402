// The removal of the hidden items after a crawl: 1,000 HiddenItems rows of
// a real vantrel.db (400 bookmarks, 300 files, 200 applications and 100
// commands) over an item index of 100,000 documents that holds every one of
// them. Each iteration deletes the 1,000 documents with one commit and
// reloads the reader; the documents are put back between iterations, outside
// the timing. Goal: under 1 s.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "items/item_index_cells.h"
#include "items/item_schema.h"
#include "mdb/main_db.h"
#include "mdb/mdb.h"
#include "realms/hidden_items.h"
#include "sorvane/sorvane.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDocuments = 100'000;
// hidden() has to yield exactly this many: 100,000 documents make 10,000 blocks of ten, every
// hundredth block is hidden, so 100 blocks of ten give 1,000. The constructor checks the count, so
// changing kDocuments or hidden() alone stops the benchmark.
constexpr int kHidden = 1'000;

// The condition often carries the work itself, such as a bind, an insert or a commit. It is an
// ordinary argument, so it runs in every build, unlike the operand of an assert.
void ok(bool done, const std::string& what) {
  if (!done) throw std::runtime_error(what);
}

struct Item {
  std::string name, kind, type, path;
};

// Item i of the index. Every hundredth block of ten items is hidden: 1,000
// items of every kind, spread over the whole index.
Item item_at(int i) {
  const std::string n = std::to_string(i);
  // The last digit picks the kind, so each block of ten holds four bookmarks, three files, two
  // applications and one command. Hiding whole blocks keeps that 4:3:2:1 ratio among the hidden
  // items.
  switch (i % 10) {
    case 0:
    case 1:
    case 2:
    case 3: return {"Bookmark " + n, "Bookmark", "https://site" + std::to_string(i % 50) + ".example/" + n, ""};
    case 4:
    case 5:
    case 6:
      return {"report " + n + ".pdf", "File", "/home/u/docs/report " + n + ".pdf", "/home/u/docs/report " + n + ".pdf"};
    case 7:
    case 8: return {"App " + n, "Application", "Installed app", "/Applications/App " + n + ".app"};
    default: return {"Command " + n, "Command", "user", ""};
  }
}

// For example, 1005 / 10 is 100 and 100 % 100 is 0, so item 1005 is hidden, while 1010 gives block
// 101 and stays.
bool hidden(int i) { return (i / 10) % 100 == 0; }

struct HiddenBench {
  HiddenBench() {
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer, and
    // folder is taken from it only afterwards.
    std::string pattern = (fs::temp_directory_path() / "vantrel-hidden-bench-XXXXXX").string();
    ok(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    folder = pattern;
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir = old;
    ::setenv("TMPDIR", folder.c_str(), 1);

    auto index = items::open_item_index();
    ok(index.ok(), "index");
    auto writer = sorvane::IndexWriter::new_with_budget(*index, 15'000'000);
    ok(writer.ok(), "writer");
    auto reader = sorvane::IndexReader::open(*index);
    ok(reader.ok(), "reader");
    cells.set_search_fields(items::resolve_search_fields(index->schema()));
    // The index is moved away here, so its schema has to be read for the search fields before this
    // call.
    cells.publish(std::move(*reader), std::move(*index), std::move(*writer));
    fields = *cells.search_fields();

    std::ostringstream quiet_init;
    auto db = mdb::init_main_db(folder, mdb::InitContext{&quiet_init, &quiet_init});
    ok(db.ok(), "vantrel.db");
    // One transaction covers all the inserts, so the rows are not committed one at a time.
    ok(db->execute("BEGIN").ok(), "begin");
    auto insert =
        db->prepare("INSERT INTO HiddenItems (name, name_raw, kind, type, path, uat) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    ok(insert.ok(), "insert");
    std::vector<sorvane::DefaultDocument> docs;
    for (int i = 0; i < kDocuments; ++i) {
      const Item item = item_at(i);
      docs.push_back(document(i, item));
      // Every item becomes an index document, but only a hidden one also gets a database row and
      // an entry in hidden_docs.
      if (!hidden(i)) continue;
      insert->reset();
      // The chain stops at the first failed bind and then skips run(). Bookmarks and commands have
      // an empty path, which is stored as NULL, just as document() leaves out the path field for
      // them.
      ok(insert->bind_text(1, item.name) && insert->bind_text(2, lower(item.name)) && insert->bind_text(3, item.kind) &&
             insert->bind_text(4, item.type) &&
             (item.path.empty() ? insert->bind_null(5) : insert->bind_text(5, item.path)) && insert->bind_int(6, i) &&
             insert->run(),
         "row");
      hidden_docs.push_back(i);
    }
    ok(db->execute("COMMIT").ok(), "commit rows");
    ok(hidden_docs.size() == kHidden, "hidden count");
    main_db.set(std::make_shared<mdb::SharedConnection>(std::move(*db)));
    add(std::move(docs));

    // The context points into this object, so a HiddenBench must stay where it was built for as
    // long as the context is used.
    context.main_db = &main_db;
    context.cells = &cells;
    context.out = &quiet;
    context.err = &quiet;
  }
  ~HiddenBench() {
    // An empty optional means TMPDIR was not set before, so it is removed rather than set to an
    // empty text.
    if (old_tmpdir) {
      ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  static std::string lower(std::string text) {
    // The cast to unsigned char matters because tolower is undefined for negative values, which a
    // plain char can hold.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  sorvane::DefaultDocument document(int i, const Item& item) const {
    sorvane::DefaultDocument doc;
    doc.add_text(fields.id, "doc-" + std::to_string(i));
    doc.add_text(fields.name, item.name);
    doc.add_text(fields.name_raw, lower(item.name));
    doc.add_text(fields.kind, item.kind);
    doc.add_text(fields.type, item.type);
    if (!item.path.empty()) doc.add_text(fields.path, item.path);
    doc.add_i64(fields.usage, 1);
    return doc;
  }

  // Takes the writer lock first and the reader lock second, and holds the writer through the
  // reload. New documents become searchable only after both the commit and the reload.
  void add(std::vector<sorvane::DefaultDocument> docs) {
    auto* writer = cells.index_writer();
    std::lock_guard lock(writer->lock);
    for (auto& doc : docs) ok(writer->writer.add_document(std::move(doc)).ok(), "add");
    ok(writer->writer.commit().ok(), "commit");
    std::unique_lock read(cells.search_reader()->lock);
    ok(cells.search_reader()->reader.reload().ok(), "reload");
  }

  // The hidden documents back, as the next crawl brings them.
  void restore() {
    std::vector<sorvane::DefaultDocument> docs;
    for (int i : hidden_docs) docs.push_back(document(i, item_at(i)));
    add(std::move(docs));
  }

  // How many of the hidden documents the reader still finds.
  std::size_t hidden_found() {
    auto searcher = cells.search_reader()->reader.searcher();
    std::size_t found = 0;
    for (int i : hidden_docs) {
      // Each id is searched with a limit of one hit, so it adds at most 1 and the total stays
      // between 0 and 1,000.
      sorvane::TermQuery query(sorvane::Term::from_field_text(fields.id, "doc-" + std::to_string(i)),
                               sorvane::RecordOption::Basic);
      auto hits = sorvane::search_top_docs(*searcher, query, 1, 0);
      ok(hits.ok(), "search");
      found += hits->size();
    }
    return found;
  }

  fs::path folder;
  std::optional<std::string> old_tmpdir;
  items::ItemIndexCells cells;
  items::SearchFields fields;
  mdb::ConnectionCell main_db;
  realms::HiddenItemsContext context;
  std::ostringstream quiet;
  std::vector<int> hidden_docs;
};

void BM_LoadHiddenItems(benchmark::State& state) {
  HiddenBench bench;
  for (auto _ : state) {
    realms::load_hidden_items(bench.context);
    state.PauseTiming();
    // The check has to come before restore(), which adds the same documents again. Without
    // restore(), later iterations would have no documents left to delete.
    ok(bench.hidden_found() == 0, "every hidden document removed");
    bench.restore();
    state.ResumeTiming();
  }
  state.counters["hidden"] = kHidden;
}
// A fixed iteration count spares the library its trial runs, each of which would build the whole
// 100,000-document index again.
BENCHMARK(BM_LoadHiddenItems)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// The clipboard history view's reads over a keyed clipboard.db of 10,000
// rows (5 of them pinned). Goals (medians): the first screen (20 entries,
// the pinned ones, the count and the conversion) under 10 ms; a 25-row page
// under 5 ms; a search returning 250 rows, and one matching nothing, under
// 30 ms each. The conversion runs are what kSerialConversionBelow is chosen
// from: the same rows converted on the calling thread and on the pool.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "clipboard/history.h"
#include "commands/test_request.h"
#include "mdb/clipboard_db.h"
#include "platform/fake_key_store.h"
#include "runtime/test_shell.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One fixture serves all the benchmarks here. The context points at err, cell, shell, current_app
// and state of this same object, so a History has to stay at the address where it was built; a
// copy would still refer to the members of the first.
struct History {
  fs::path dir;
  mdb::ConnectionCell cell;
  platform::shell::FakeShell shell{runtime::testing::builder_with({"main"})};
  runtime::TextCell current_app;
  std::ostringstream err;
  clipboard::ClipboardState state;
  clipboard::ClipboardContext context;
  commands::CommandRegistry registry;

  History() {
    // mkdtemp writes the chosen name over the X's, so it needs a mutable string of its own.
    std::string pattern = (fs::temp_directory_path() / "vantrel-history-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    platform::FakeKeyStore keys;
    auto opened = mdb::init_clipboard_db(dir, keys);
    if (!opened || !shell.start()) abort();
    auto& db = *opened;
    (void)db.execute("BEGIN");
    auto insert = db.prepare(
        "INSERT INTO ClipboardItems (content, source, source_app_id, domain, link, type, uat, pinned, og_title) "
        "VALUES (?, ?, ?, ?, ?, 'text', ?, ?, ?)");
    // With i % 4, 2,500 rows become links and 7,500 plain text. The pinned rows are 0, 2000, 4000,
    // 6000 and 8000, all multiples of 4 and so all links. uat grows by one per row, which leaves
    // no ties when sorting by it: row 9,999 is the newest.
    for (int i = 0; i < 10'000; ++i) {
      const bool web = i % 4 == 0;
      // One prepared statement serves all the rows, and it must be reset before it can be bound
      // and run again.
      insert->reset();
      (void)insert->bind_text(1, web ? "https://docs.example.test/page/" + std::to_string(i)
                                     : "an earlier copy number " + std::to_string(i) + " with a few more words in it");
      (void)insert->bind_text(2, web ? "Browser" : "Editor");
      (void)insert->bind_text(3, web ? "org.browser" : "org.editor");
      // SQLite keeps bound values across a reset, so the plain rows bind null explicitly;
      // otherwise row 1 would carry the domain and title of row 0.
      if (web) {
        (void)insert->bind_text(4, "docs.example.test");
        (void)insert->bind_text(8, "Page " + std::to_string(i) + " of the documentation");
      } else {
        (void)insert->bind_null(4);
        (void)insert->bind_null(8);
      }
      (void)insert->bind_int(5, web ? 1 : 0);
      (void)insert->bind_int(6, 1'700'000'000'000 + i);
      (void)insert->bind_int(7, i % 2000 == 0 ? 1 : 0);
      (void)insert->run();
    }
    (void)db.execute("COMMIT");
    // The connection is moved into the cell, so db must not be used for queries after this; the
    // inserts are committed by then.
    cell.set(std::make_shared<mdb::SharedConnection>(std::move(*opened)));
    context.err = &err;
    context.db = &cell;
    context.app = &shell;
    context.current_app = &current_app;
    context.state = &state;
    clipboard::bind_history_commands(registry, context);
  }
  ~History() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

// The first caller pays for building the 10,000 rows. Each benchmark calls this ahead of its timed
// loop, which keeps that cost out of the figures.
History& history() {
  static History* h = new History();
  return *h;
}

void BM_FirstScreen(benchmark::State& state) {
  History& h = history();
  for (auto _ : state) {
    auto answer = std::make_shared<commands::testing::Answer>();
    h.registry.dispatch(
        commands::testing::make_request("load_clipboard_history", {{"limit", 20}, {"offset", 0}}, answer));
    // The timing covers the whole round trip, from dispatch until the answer has arrived; the text
    // is read only after this wait.
    answer->wait();
    // Twenty entries cannot fit in fewer than 100 characters, so a shorter reply counts as a
    // failure and its own text becomes the message.
    if (answer->text.size() < 100) state.SkipWithError(answer->text.c_str());
  }
}
BENCHMARK(BM_FirstScreen)->Unit(benchmark::kMillisecond);

void BM_Page25(benchmark::State& state) {
  History& h = history();
  for (auto _ : state) {
    // Calls the page function directly, so unlike the first screen no request or registry look-up
    // is timed.
    json page = clipboard::load_clipboard_history_page_impl(h.context, 25, 500, {}, false);
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_Page25)->Unit(benchmark::kMillisecond);

void search(benchmark::State& state, const char* query, std::size_t expected) {
  History& h = history();
  std::uint64_t id = 0;
  for (auto _ : state) {
    // The id is stored as the latest one before the task runs with the same id, so no pass runs as
    // an outdated search. The count starts again at 1 in each run, which is why the store has to
    // come first every time.
    h.state.latest_search_id.store(++id);
    clipboard::search_clipboard_history_task(h.context, query, {}, id);
  }
  // The task returns nothing here; its result is an event on the fake shell. Only the last event
  // is checked, once, outside the timed loop.
  const auto emitted = h.shell.emitted();
  if (emitted.empty() || emitted.back().payload["data"]["entries"].size() != expected) {
    state.SkipWithError("unexpected search result");
  }
}
// All 7,500 plain rows contain "copy", so the expected 250 is a limit on the result, not the
// number of matches.
void BM_Search250(benchmark::State& state) { search(state, "copy", 250); }
void BM_SearchNothing(benchmark::State& state) { search(state, "no such words", 0); }
BENCHMARK(BM_Search250)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNothing)->Unit(benchmark::kMillisecond);

// The rows of the newest `n` entries, converted serially (arg 1 = 0) or on
// the pool (arg 1 = 1).
void BM_Conversion(benchmark::State& state) {
  History& h = history();
  std::vector<sorvane::Result<clipboard::ClipboardItem>> rows;
  {
    // The inner block ends the statement first and then the lock, both before timing starts, so
    // the loop below measures conversion without any database work.
    auto db = h.cell.get()->lock();
    auto statement =
        db->prepare("SELECT * FROM ClipboardItems ORDER BY uat DESC LIMIT " + std::to_string(state.range(0)));
    for (auto more = statement->step(); more && *more; more = statement->step()) {
      rows.push_back(clipboard::clipboard_item_from_row(statement->row()));
    }
  }
  // Every row count is below the largest size_t, which forces the serial path; none is below 0,
  // which forces the pool. With 64 rows, 64 < max holds and 64 < 0 does not.
  const std::size_t serial_below = state.range(1) == 0 ? std::numeric_limits<std::size_t>::max() : 0;
  for (auto _ : state) {
    json converted = clipboard::convert_clipboard_rows(rows, clipboard::kRowLabels, h.err, serial_below);
    benchmark::DoNotOptimize(converted);
  }
}
// The product gives 16 runs, in pairs: 64/0 and 64/1 convert the same 64 rows, once each way.
BENCHMARK(BM_Conversion)->ArgsProduct({{8, 32, 64, 128, 256, 512, 1000, 4000}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

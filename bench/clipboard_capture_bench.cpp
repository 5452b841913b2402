// Recording a copy in a keyed clipboard.db of 10,000 rows with a history
// length of 10,000, so every recorded copy also prunes one row. Goals
// (medians): a text copy (duplicate test, INSERT, pruning) under 5 ms; a
// 1920x1080 image copy (PNG file, size from its header, INSERT, pruning)
// under 100 ms.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "application_settings/application_settings.h"
#include "bench/screenshot_png.h"
#include "clipboard/capture.h"
#include "mdb/clipboard_db.h"
#include "platform/fake_key_store.h"

namespace {

namespace fs = std::filesystem;

std::string screenshot_png() { return ::screenshot_png(1920, 1080, 8, 5); }

// The history of 10,000 rows in a temporary folder, removed at the end.
struct History {
  fs::path dir;
  mdb::ConnectionCell cell;
  application_settings::SettingsCell settings;
  platform::RecordingPasteboard pasteboard;
  runtime::TextCell current_app;
  // A made-up clock in milliseconds. The filled rows end at now - 1, and each reading moves it on
  // by one, so new copies are dated after all of them.
  std::int64_t now = 1'700'000'000'000;
  clipboard::CaptureContext context;

  History() {
    std::string pattern = (fs::temp_directory_path() / "vantrel-capture-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    fs::create_directory(dir / ".clipboard-images");
    platform::FakeKeyStore keys;
    auto opened = mdb::init_clipboard_db(dir, keys);
    if (!opened) abort();
    {
      auto& db = *opened;
      (void)db.execute("BEGIN");
      // The statement lives in this inner block so that it is gone before the connection is moved
      // into the cell.
      auto insert = db.prepare(
          "INSERT INTO ClipboardItems (content, source, type, link, uat) VALUES (?, 'Editor', 'text', 0, ?)");
      for (int i = 0; i < 10'000; ++i) {
        // SQLite refuses new bindings on a statement that has run until it is reset.
        insert->reset();
        (void)insert->bind_text(1, "an earlier copy number " + std::to_string(i) + " with a few more words in it");
        (void)insert->bind_int(2, now - 10'000 + i);
        (void)insert->run();
      }
      (void)db.execute("COMMIT");
    }
    cell.set(std::make_shared<mdb::SharedConnection>(std::move(*opened)));
    application_settings::ApplicationSettings s;
    // Equal to the number of rows filled in, so the first recorded copy already exceeds the limit.
    s.cbHistoryLength = 10'000;
    settings.set(s);
    current_app.set("Editor");

    // The context points at this object's own members and the clock captures this, so a History
    // must stay where it was built.
    context.pasteboard = &pasteboard;
    context.db = &cell;
    context.settings = &settings;
    context.current_app = &current_app;
    context.images_dir = dir / ".clipboard-images";
    context.app_bundle_id = [](const std::string&) -> sorvane::Result<std::string> {
      return std::string("editor.desktop");
    };
    context.is_browser = [](const std::string&) { return false; };
    // Does nothing, which keeps text recognition out of the image figure.
    context.ocr_clipboard_image = [](std::int64_t, fs::path) {};
    context.now_ms = [this] { return now++; };
    context.out = &sink;
    context.err = &sink;
  }
  ~History() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  std::ostringstream sink;
};

void BM_TextCopy(benchmark::State& state) {
  History history;
  std::int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The counter makes each text new, so the duplicate test finds no match and the insert takes
    // place.
    history.pasteboard.others_copy({"a new copy " + std::to_string(n++), {}, {}, {}, {}});
    state.ResumeTiming();
    clipboard::capture_clipboard_change(history.context);
  }
}
// Each repetition calls the function again with a fresh History; only the aggregates are printed,
// among them the median that the goal refers to.
BENCHMARK(BM_TextCopy)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ImageCopy(benchmark::State& state) {
  History history;
  // Encoded once before the loop, so making the picture is not timed.
  const std::string png = screenshot_png();
  for (auto _ : state) {
    state.PauseTiming();
    history.pasteboard.others_copy({{}, {}, {}, {}, png});
    state.ResumeTiming();
    clipboard::capture_clipboard_change(history.context);
  }
}
BENCHMARK(BM_ImageCopy)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

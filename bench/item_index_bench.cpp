// The item index's hot paths: the name derivations every item builder runs
// (a file crawl runs them per file), the item finder, and the application
// listing the pages ask for.
//
// Goals: the eight derivations of a 30-byte name together under 5 us; a
// find_item_doc_by_key under 0.5 ms; 1,000 applications listed among 50,000
// documents under 50 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "items/items.h"
#include "sorvane/sorvane.h"

namespace {

using namespace items;

// A fixed time instead of the clock keeps the recency input and the modification times the same in
// every run.
constexpr std::int64_t kNow = 1'700'000'000;

// The folded name is prepared outside the timing because name_word_suffixes takes it as input,
// while the other name derivations get the original text. The folding is also timed on its own
// inside the loop. One iteration runs all eight derivations, so its time compares directly with
// the 5 us goal.
void run_derivations(benchmark::State& state, const std::string& name) {
  const std::string lowered = fold_name_diacritics(name);
  for (auto _ : state) {
    benchmark::DoNotOptimize(name_word_suffixes(lowered));
    benchmark::DoNotOptimize(split_camel_case(name));
    benchmark::DoNotOptimize(split_upper_runs(name));
    benchmark::DoNotOptimize(fold_name_diacritics(name));
    benchmark::DoNotOptimize(normalize_name_words(name));
    benchmark::DoNotOptimize(strip_non_alphanumeric(name));
    benchmark::DoNotOptimize(capitals_and_digits(name));
    benchmark::DoNotOptimize(recency_level(kNow - 400'000, "File", kNow));
  }
}

void BM_EightDerivationsAscii(benchmark::State& state) { run_derivations(state, "Adobe Photoshop Lightroom 2024"); }
BENCHMARK(BM_EightDerivationsAscii);

// The accented name has as many bytes as the ASCII one but only 26 characters, since four of them
// take two bytes in UTF-8. A difference between the two results therefore comes from the
// characters and not from the length.
void BM_EightDerivationsAccented(benchmark::State& state) {
  run_derivations(state, "Caf\u00e9 Cr\u00e8me Br\u00fbl\u00e9e Studio 2");  // 30 bytes
}
BENCHMARK(BM_EightDerivationsAccented);

// 50,000 documents: 1,000 applications, the rest files.
ItemIndexCells& corpus() {
  // Built on the first call and then shared by the look-up and listing benchmarks. Each of them
  // calls corpus() before its loop, so the build is not timed. The object is never deleted and
  // lives until the process ends.
  static auto* cells = [] {
    auto* c = new ItemIndexCells;
    auto index = open_item_index();
    if (!index) std::abort();
    auto writer = sorvane::IndexWriter::new_with_budget(*index, 50'000'000);
    auto reader = sorvane::IndexReader::open(*index);
    if (!writer || !reader) std::abort();
    const auto f = resolve_search_fields(index->schema());
    char text[96];
    for (int i = 0; i < 50'000; ++i) {
      sorvane::DefaultDocument doc;
      // Every fiftieth document is an application, so 50,000 / 50 gives the 1,000 that
      // BM_ListApplications expects.
      const bool application = i % 50 == 0;
      // The buffer is reused for the id, the name and the path, so each text has to be added
      // before the next snprintf overwrites it.
      std::snprintf(text, sizeof text, application ? "com.vendor.app%05d" : "file-%05d", i);
      doc.add_text(f.id, text);
      if (application) doc.add_text(f.bundleID, text);
      std::snprintf(text, sizeof text, "Item Number %05d", i);
      doc.add_text(f.name, text);
      doc.add_text(f.name_raw, fold_name_diacritics(text));
      doc.add_text(f.kind, application ? "Application" : "File");
      std::snprintf(text, sizeof text, application ? "/Applications/App %05d.app" : "/Users/me/Documents/file-%05d.txt",
                    i);
      doc.add_text(f.path, text);
      doc.add_text(f.location, text);
      doc.add_i64(f.usage, i % 7);
      doc.add_i64(f.last_modified, kNow - i);
      if (!writer->add_document(std::move(doc))) std::abort();
    }
    // The reader was opened on an empty index, so it needs this reload after the commit to see the
    // documents.
    if (!writer->commit() || !reader->reload()) std::abort();
    c->set_search_fields(f);
    c->publish(std::move(*reader), std::move(*index), std::move(*writer));
    return c;
  }();
  return *cells;
}

// 31415 % 50 is 15, so this document is a file and its id is in the corpus. The path benchmark
// looks up the same document.
void BM_FindItemDocById(benchmark::State& state) {
  auto& cells = corpus();
  for (auto _ : state) benchmark::DoNotOptimize(find_item_doc_by_key("file-31415", cells));
}
BENCHMARK(BM_FindItemDocById)->Unit(benchmark::kMicrosecond);

// Three fields searched before the path holds the key.
void BM_FindItemDocByPath(benchmark::State& state) {
  auto& cells = corpus();
  for (auto _ : state) {
    auto doc = find_item_doc_by_key("/Users/me/Documents/file-31415.txt", cells);
    if (!doc) state.SkipWithError("not found");
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_FindItemDocByPath)->Unit(benchmark::kMicrosecond);

void BM_ListApplications(benchmark::State& state) {
  auto& cells = corpus();
  for (auto _ : state) {
    auto listed = all_indexed_applications(cells);
    // A failed listing is caught by the first test, before its size is read.
    if (!listed || listed->size() != 1'000) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(listed);
  }
}
BENCHMARK(BM_ListApplications)->Unit(benchmark::kMillisecond);

}  // namespace

// The deep-index pass over generated text files, commits included (goal: at
// least 2,000 files a second), and text recognition of a small printed
// image with tesseract (goal: under 300 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/files.h"
#include "items/items.h"
#include "platform/text_recognition.h"
#include "sorvane/sorvane.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10'000;

// About 4 KB of prose-like lines.
std::string text_of(int n) {
  // The count must stay 16, the modulus text_of takes its index by.
  static const char* words[] = {"garden", "invoice", "meeting", "river",  "quarterly", "notes",  "paper",  "window",
                                "orange", "travel",  "budget",  "letter", "summer",    "planet", "market", "signal"};
  std::string text;
  // The size is tested only after a whole word and its separator, so a text ends at 4,000 to 4,009
  // bytes.
  for (int i = 0; text.size() < 4000; ++i) {
    // 13 shares no factor with 16, so any 16 steps in a row use every word once; n shifts the
    // start. For n = 1 the indexes run 7, 4, 1: window, quarterly, invoice. Files whose numbers
    // differ by 16 get the same text.
    text += words[(n * 7 + i * 13) % 16];
    text += (i % 12 == 11) ? '\n' : ' ';
  }
  return text;
}

struct Corpus {
  Corpus() {
    // mkdtemp writes the chosen name over the six X's, so the string must be writable and is read
    // only afterwards.
    std::string templ = (fs::temp_directory_path() / "files-bench-XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    root = templ;
    ::setenv("TMPDIR", root.c_str(), 1);  // the index folder goes here too
    for (int i = 0; i < kFiles; ++i) {
      const auto path = root / ("doc_" + std::to_string(i) + ".txt");
      std::ofstream(path) << text_of(i);
      paths.push_back(path.string());
    }
    // Opened only after TMPDIR is set, or the index would land outside root and outlive the
    // clean-up.
    auto index = items::open_item_index();
    auto writer = sorvane::IndexWriter::new_with_budget(*index, 15'000'000);
    auto reader = sorvane::IndexReader::open(*index);
    // The fields are resolved while index still owns the schema; the next call moves it away.
    cells.set_search_fields(items::resolve_search_fields(index->schema()));
    cells.publish(std::move(*reader), std::move(*index), std::move(*writer));
    files::FileDocContext context;
    auto& w = *cells.index_writer();
    // Every file gets its crawl document first, committed and reloaded, so the timed pass starts
    // from an index that already lists them.
    for (const auto& path : paths) {
      (void)w.writer.add_document(
          files::crawl_file_document({path, 1, platform::EntryType::File}, *cells.search_fields(), context));
    }
    (void)w.writer.commit();
    (void)cells.search_reader()->reader.reload();
  }
  ~Corpus() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
  std::vector<std::string> paths;
  items::ItemIndexCells cells;
};

void BM_DeepIndexTextFiles(benchmark::State& state) {
  // Built on the first call, before the timed loop, so writing the files and the first commit are
  // not counted.
  static Corpus corpus;
  files::DeepIndexContext context{corpus.cells, {}, {}, {}};
  for (auto _ : state) files::reindex_files_with_content(corpus.paths, files::Scope::Default, context);
  // Three iterations count as 30,000 items, which makes the reported rate files per second.
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_DeepIndexTextFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

fs::path printed_png() {
  // __FILE__ may be a relative path, so folders relative to the working directory are tried next;
  // an empty path means none exists.
  for (const fs::path& candidate :
       {fs::path(__FILE__).parent_path() / "../files/testdata/printed.png", fs::path("files/testdata/printed.png"),
        fs::path("../files/testdata/printed.png")}) {
    if (fs::exists(candidate)) return candidate;
  }
  return {};
}

void BM_RecognisePrintedImage(benchmark::State& state) {
  const auto path = printed_png();
  if (path.empty()) {
    state.SkipWithError("files/testdata/printed.png not found (run from the source tree)");
    return;
  }
  const auto& recognizer = platform::tesseract_recognizer();
  (void)recognizer.recognize_lines(path.string());  // the engine is made once per thread
  for (auto _ : state) benchmark::DoNotOptimize(files::ocr_image_file(path.string(), recognizer));
}
BENCHMARK(BM_RecognisePrintedImage)->Unit(benchmark::kMillisecond);

}  // namespace

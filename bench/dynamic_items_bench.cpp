// The Notes step of the dynamic-items pass over a store of 5,500 notes with
// 200-character snippets (the query's limits), read through the system's
// sqlite3. Goals: reading and building the documents under 300 ms; the
// writer held (delete of the earlier notes, parallel adds, commit) under
// 150 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_set>

#include "items/items.h"
#include "items/notes_store_test_support.h"
#include "sorvane/sorvane.h"

namespace {

namespace fs = std::filesystem;

// Both the number of notes written and the number of documents the reading benchmark insists on.
constexpr int kNotes = 5'500;

// Appends words of 2 to 9 letters, each followed by a blank, until the length is reached, then
// cuts to exactly that length. For length 12, a 9-letter word and its blank give 10, so another
// word is added and cut after two characters.
std::string words(std::mt19937& rng, std::size_t length) {
  std::string text;
  while (text.size() < length) {
    // n is drawn once, in the initializer; drawing it in the condition would change the word's
    // length at every letter.
    for (int j = 0, n = 2 + static_cast<int>(rng() % 8); j < n; ++j)
      text.push_back(static_cast<char>('a' + rng() % 26));
    text.push_back(' ');
  }
  text.resize(length);
  return text;
}

// The fixture store, in a temporary folder removed at exit.
struct Store {
  Store() {
    std::string made = (fs::temp_directory_path() / "vantrel-notes-bench-XXXXXX").string();
    if (::mkdtemp(made.data()) == nullptr) std::abort();
    folder = made;
    // The fixed seed gives the same notes in every run, so results can be compared.
    std::mt19937 rng(11);
    std::vector<items::test_support::FixtureNote> notes;
    for (int key = 1; key <= kNotes; ++key) {
      // Titles have 12 to 41 characters. key % 5 spreads the notes evenly, 1,100 to each of the
      // folders 10001 to 10005; these numbers must match the list passed to write_notes_store.
      notes.push_back(
          {key, words(rng, 12 + rng() % 30), words(rng, 200), 10001 + key % 5, 1.6e9 + key, 1.7e9 + key * 60.0});
    }
    path = items::notes_store_path(folder);
    if (!items::test_support::write_notes_store(
            path, {{10001, "Notes"}, {10002, "Work"}, {10003, "Home"}, {10004, "Travel"}, {10005, "Ideas"}}, notes)) {
      std::abort();
    }
  }
  ~Store() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  fs::path folder, path;
};

const fs::path& store() {
  static const Store made;
  return made.path;
}

const items::SearchFields& fields() {
  static const auto f = items::resolve_search_fields(items::build_item_schema());
  return f;
}

// Runs the whole reading path: query output, parsed rows, kept rows, documents. The writer
// benchmark uses it too, but only to prepare its input.
std::vector<sorvane::DefaultDocument> read_and_build() {
  auto output = items::run_notes_query(store());
  if (!output) std::abort();
  const auto rows = items::kept_note_rows(items::parse_note_rows(*output), {});
  return items::note_documents(rows, fields(), 1'750'000'000);
}

void BM_NotesReadAndBuild(benchmark::State& state) {
  for (auto _ : state) {
    auto documents = read_and_build();
    // A wrong count would make the timing meaningless, so a single note lost in parsing or
    // filtering stops the program.
    if (documents.size() != kNotes) std::abort();
    benchmark::DoNotOptimize(documents);
  }
}
BENCHMARK(BM_NotesReadAndBuild)->Unit(benchmark::kMillisecond);

void BM_NotesWriterHold(benchmark::State& state) {
  auto index = items::open_item_index();
  if (!index) std::abort();
  auto writer = sorvane::IndexWriter::new_with_budget(*index, 15'000'000);
  if (!writer) std::abort();
  const auto built = read_and_build();
  // The documents were built with fields(), from a separately built schema, so that schema and the
  // index's must agree on their fields.
  const auto f = items::resolve_search_fields(index->schema());
  for (auto _ : state) {
    state.PauseTiming();
    // Writing consumes the documents, so each pass needs its own copy, made while the clock is
    // paused.
    auto documents = built;
    state.ResumeTiming();
    // The writer is shared by all passes, so from the second one on there are earlier notes to
    // delete as well.
    if (!items::write_note_documents(*writer, std::move(documents), f)) std::abort();
  }
}
BENCHMARK(BM_NotesWriterHold)->Unit(benchmark::kMillisecond);

}  // namespace

// Building the item query for one keystroke: its prefix expansions read the
// term dictionaries of every segment, so the item index here has 100,000
// documents in four segments; and building the synonym table at start.
//
// Goals: the item query of a one-letter, a four-letter and a three-word
// query under 0.5 ms each (a small share of a 5 ms keystroke); the synonym
// table under 20 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/item_index_corpus.h"
#include "items/items.h"
#include "search/search.h"
#include "search/synonym_table.h"

namespace {

// 100,000 items, 2% applications, the rest files with a little content;
// names of two or three words.
const bench_corpus::ItemCorpus& corpus() {
  static const auto* built = bench_corpus::build_item_corpus(
      {"annual", "report"},
      [](int i, std::mt19937& rng, const std::vector<std::string>& vocabulary, const items::SearchFields& f) {
        const bool application = i % 50 == 0;
        const int words = 2 + static_cast<int>(rng() % 2);
        std::string name, abbrev;
        std::vector<std::string> parts;
        for (int w = 0; w < words; ++w) {
          const auto& word = vocabulary[rng() % vocabulary.size()];
          parts.push_back(word);
          name += (w ? " " : "") + word;
          abbrev.push_back(word[0]);
        }
        sorvane::DefaultDocument doc;
        doc.add_text(f.id, std::to_string(i));
        doc.add_text(f.name, name);
        doc.add_text(f.name_tokens, name);
        doc.add_text(f.name_raw, name);
        doc.add_text(f.words, name);
        for (const auto& p : parts) doc.add_text(f.words, p);
        doc.add_text(f.abbrev, abbrev);
        doc.add_text(f.first_letter, name.substr(0, 1));
        doc.add_text(f.kind, application ? "Application" : "File");
        if (!application) {
          doc.add_text(f.content, name + " annual report for the quarter");
          doc.add_text(f.content_exact, name + " annual report for the quarter");
        }
        return doc;
      });
  return *built;
}

void run_item_query(benchmark::State& state, std::string_view query, search::SearchMode mode) {
  const auto& c = corpus();
  auto searcher = c.reader.searcher();
  if (searcher->segment_readers().size() < 4) state.SkipWithError("expected four segments");
  const search::ItemQuerySettings settings{.file_content_search = true, .any_words = true};
  for (auto _ : state) {
    auto clauses = search::build_item_query(*searcher, c.fields, query, query, mode, settings);
    benchmark::DoNotOptimize(clauses);
  }
}

void BM_ItemQueryOneLetter(benchmark::State& state) { run_item_query(state, "r", search::SearchMode::OneLetter); }
BENCHMARK(BM_ItemQueryOneLetter)->Unit(benchmark::kMicrosecond);

void BM_ItemQueryFourLetters(benchmark::State& state) { run_item_query(state, "repo", search::SearchMode::Full); }
BENCHMARK(BM_ItemQueryFourLetters)->Unit(benchmark::kMicrosecond);

void BM_ItemQueryThreeWords(benchmark::State& state) {
  run_item_query(state, "annual report q", search::SearchMode::Full);
}
BENCHMARK(BM_ItemQueryThreeWords)->Unit(benchmark::kMicrosecond);

// A one-letter word in full mode expands to up to 1000 name tokens.
void BM_ItemQueryOneLetterWord(benchmark::State& state) { run_item_query(state, "a b", search::SearchMode::Full); }
BENCHMARK(BM_ItemQueryOneLetterWord)->Unit(benchmark::kMicrosecond);

void BM_BuildSynonymTable(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(search::build_synonym_table(search::synonym_source()));
}
BENCHMARK(BM_BuildSynonymTable)->Unit(benchmark::kMillisecond);

}  // namespace

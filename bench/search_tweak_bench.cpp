// The ranked collection with the score tweak against the plain top-score
// collection, on the same item queries over 100,000 item documents in four
// segments (every document carries the fast columns the tweak reads).
//
// Goal: search_with_tweak at most twice the time of search_top_docs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench/item_index_corpus.h"
#include "items/items.h"
#include "search/score_tweak.h"
#include "search/search.h"

namespace {

// 100,000 items: 2% applications with usage and learned queries, the rest
// files and folders with modification times; names of two or three words.
const bench_corpus::ItemCorpus& corpus() {
  static const auto* built = bench_corpus::build_item_corpus(
      {}, [](int i, std::mt19937& rng, const std::vector<std::string>& vocabulary, const items::SearchFields& f) {
        const bool application = i % 50 == 0;
        const int words = 2 + static_cast<int>(rng() % 2);
        std::string name;
        std::vector<std::string> parts;
        for (int w = 0; w < words; ++w) {
          const auto& word = vocabulary[rng() % vocabulary.size()];
          parts.push_back(word);
          name += (w ? " " : "") + word;
        }
        sorvane::DefaultDocument doc;
        doc.add_text(f.id, std::to_string(i));
        doc.add_text(f.name, name);
        doc.add_text(f.name_tokens, name);
        doc.add_text(f.name_raw, name);
        doc.add_text(f.name_exact, name);
        doc.add_i64(f.name_length, static_cast<int64_t>(name.size()));
        doc.add_text(f.words, name);
        for (const auto& p : parts) doc.add_text(f.words, p);
        doc.add_text(f.first_letter, name.substr(0, 1));
        doc.add_text(f.kind, application ? "Application" : (i % 7 == 0 ? "dir" : "File"));
        doc.add_i64(f.usage, static_cast<int64_t>(rng() % 30));
        if (application) {
          doc.add_text(f.query, name.substr(0, 3));
        } else {
          doc.add_i64(f.last_modified, 1'700'000'000 - static_cast<int64_t>(rng() % 5'000'000));
        }
        return doc;
      });
  return *built;
}

// The query of each case, as the search command builds it.
std::unique_ptr<sorvane::Query> item_query(const sorvane::Searcher& searcher, std::string_view query) {
  const search::ItemQuerySettings settings{};
  auto clauses =
      search::build_item_query(searcher, corpus().fields, query, query,
                               query.size() == 1 ? search::SearchMode::OneLetter : search::SearchMode::Full, settings);
  const bool all_should = std::all_of(clauses.begin(), clauses.end(),
                                      [](const search::Clause& c) { return c.first == sorvane::Occur::Should; });
  return std::make_unique<sorvane::BooleanQuery>(std::move(clauses), all_should ? 1 : 0);
}

const char* const kQueries[] = {"a", "re", "bca", "abc def"};

void BM_PlainTopDocs(benchmark::State& state) {
  auto searcher = corpus().reader.searcher();
  const char* text = kQueries[state.range(0)];
  auto query = item_query(*searcher, text);
  size_t hits = 0;
  for (auto _ : state) {
    auto result = sorvane::search_top_docs(*searcher, *query, search::kItemSearchLimit, 0);
    if (!result) state.SkipWithError("search failed");
    hits = result->size();
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel(std::string("'") + text + "' " + std::to_string(hits) + " hits");
}
BENCHMARK(BM_PlainTopDocs)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_SearchWithTweak(benchmark::State& state) {
  auto searcher = corpus().reader.searcher();
  const char* text = kQueries[state.range(0)];
  auto query = item_query(*searcher, text);
  const auto score_state = search::new_item_score_state(text, std::string_view(text).size() == 1);
  size_t hits = 0;
  for (auto _ : state) {
    auto result = search::search_with_tweak(*searcher, *query, score_state, search::kItemSearchLimit);
    if (!result) state.SkipWithError("search failed");
    hits = result->size();
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel(std::string("'") + text + "' " + std::to_string(hits) + " hits");
}
BENCHMARK(BM_SearchWithTweak)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_SearchFilePrefix(benchmark::State& state) {
  auto searcher = corpus().reader.searcher();
  auto query = item_query(*searcher, "re");
  for (auto _ : state) {
    auto result = search::search_file_prefix(*searcher, *query, search::kItemSearchLimit);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_SearchFilePrefix)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The per-segment set-up of the tweak (columns opened, kind dictionary and
// the typed query's terms looked up), for each of the four segments.
void BM_SegmentScorerSetup(benchmark::State& state) {
  auto searcher = corpus().reader.searcher();
  const auto score_state = search::new_item_score_state(kQueries[state.range(0)], false);
  for (auto _ : state) {
    for (const auto& segment : searcher->segment_readers()) {
      benchmark::DoNotOptimize(search::item_score_state(*segment, score_state));
    }
  }
}
BENCHMARK(BM_SegmentScorerSetup)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

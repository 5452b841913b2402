// Phrase, phrase-prefix, fuzzy and term-set queries over one committed
// segment of 100,000 item-like documents (names of 1 to 5 words from a
// vocabulary of 4,000 made-up words, a few of them frequent; a kind): top-10
// latency of each, and the cost of a Levenshtein automaton per query and of
// a builder.

#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sorvane/collector/top_score_collector.h"
#include "sorvane/testing/test_segment.h"
#include "sorvane/query/fuzzy_term_query.h"
#include "sorvane/query/levenshtein_automaton.h"
#include "sorvane/query/phrase_prefix_query.h"
#include "sorvane/query/phrase_query.h"
#include "sorvane/query/term_set_query.h"
#include "sorvane/reader/index_reader.h"

namespace sorvane {
namespace {

constexpr uint32_t kDocs = 100'000;
constexpr Field kName = 0;
constexpr Field kKind = 1;

std::string made_up_word(std::mt19937& rng) {
  static const char* const kSyllables[] = {"ka",  "lo",  "mi",  "ne",  "ra",  "su",  "to",   "vi",  "dor", "fen",
                                           "gal", "hin", "jur", "kel", "mon", "pas", "quin", "rel", "sto", "ver"};
  std::string word;
  for (uint32_t n = 2 + rng() % 3; n > 0; --n) word += kSyllables[rng() % 20];
  return word;
}

// "name": positions and norms; "kind": one raw token per document.
struct Fixture {
  std::optional<Index> index;
  std::shared_ptr<const Searcher> searcher;

  Fixture() {
    SchemaBuilder b;
    (void)b.add_field(FieldEntry{
        "name", FieldType::text(TextOptions{
                    TextFieldIndexing{RecordOption::WithFreqsAndPositions, true, "default"}, false, {}, false})});
    (void)b.add_field(FieldEntry{
        "kind", FieldType::text(TextOptions{TextFieldIndexing{RecordOption::Basic, false, "raw"}, false, {}, false})});
    index.emplace(std::move(testing_support::create_test_index(std::move(b).build())).value());
    std::mt19937 rng(7);
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 4000; ++i) vocabulary.push_back(made_up_word(rng));
    // Frequent words, as "new", "york", "app" are among item names.
    const std::vector<std::string> frequent = {"new", "york", "yorker", "app", "file", "editor", "music", "settings"};
    const std::vector<std::string> kinds = {"app", "file", "dir", "command", "snippet", "link", "contact"};
    std::vector<DefaultDocument> docs;
    docs.reserve(kDocs);
    for (uint32_t d = 0; d < kDocs; ++d) {
      std::string name;
      for (uint32_t w = 1 + rng() % 5; w > 0; --w) {
        name += rng() % 6 == 0 ? frequent[rng() % frequent.size()] : vocabulary[rng() % vocabulary.size()];
        name += ' ';
      }
      if (rng() % 50 == 0) name += "new york ";
      DefaultDocument doc;
      doc.add_text(kName, name);
      doc.add_text(kKind, kinds[rng() % kinds.size()]);
      docs.push_back(std::move(doc));
    }
    (void)testing_support::add_test_segment(*index, docs, 200'000'000).value();
    searcher = IndexReader::open(*index).value().searcher();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void run_top10(benchmark::State& state, const Query& query) {
  const Fixture& f = fixture();
  size_t hits = 0;
  for (auto _ : state) {
    auto top = search_top_docs(*f.searcher, query, 10, 0);
    hits = top.ok() ? top->size() : 0;
    benchmark::DoNotOptimize(top);
  }
  state.counters["hits"] = static_cast<double>(hits);
}

Term name(const char* text) { return Term::from_field_text(kName, text); }

void BM_PhraseTop10(benchmark::State& state) { run_top10(state, PhraseQuery({name("new"), name("york")})); }
BENCHMARK(BM_PhraseTop10)->Unit(benchmark::kMicrosecond);

void BM_PhrasePrefixTop10(benchmark::State& state) { run_top10(state, PhrasePrefixQuery({name("new"), name("yo")})); }
BENCHMARK(BM_PhrasePrefixTop10)->Unit(benchmark::kMicrosecond);

// Distance 1 with transposition (a typed "yrok" finds "york"), and
// distance 0 as a prefix.
void BM_FuzzyTop10(benchmark::State& state) {
  const bool prefix = state.range(0) == 1;
  run_top10(state, prefix ? FuzzyTermQuery(name("yo"), 0, false, true) : FuzzyTermQuery(name("yrok"), 1, true));
}
BENCHMARK(BM_FuzzyTop10)->Arg(0)->Arg(1)->ArgNames({"prefix"})->Unit(benchmark::kMicrosecond);

void BM_TermSetTop10(benchmark::State& state) {
  run_top10(state, TermSetQuery({Term::from_field_text(kKind, "dir"), Term::from_field_text(kKind, "link")}));
}
BENCHMARK(BM_TermSetTop10)->Unit(benchmark::kMicrosecond);

// The automaton of a 10-character text, as every fuzzy query builds one.
void BM_LevenshteinDfa(benchmark::State& state) {
  const auto distance = static_cast<uint8_t>(state.range(0));
  const LevenshteinAutomatonBuilder& builder = levenshtein_builder(distance, true);
  uint32_t states = 0;
  for (auto _ : state) {
    auto dfa = builder.build_dfa("launchpads", false);
    states = dfa->num_states();
    benchmark::DoNotOptimize(dfa);
  }
  state.counters["states"] = states;
}
BENCHMARK(BM_LevenshteinDfa)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"distance"})->Unit(benchmark::kMicrosecond);

// A builder, made once per (distance, transposition) for the process.
void BM_LevenshteinBuilder(benchmark::State& state) {
  for (auto _ : state) {
    LevenshteinAutomatonBuilder builder(2, true);
    benchmark::DoNotOptimize(builder);
  }
}
BENCHMARK(BM_LevenshteinBuilder);

}  // namespace
}  // namespace sorvane

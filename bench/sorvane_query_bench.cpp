// Term queries over one committed segment of item-like documents: top-10
// latency for a rare and a frequent term with and without block-max
// pruning (blocks decoded as a counter), and count latency. Boolean
// queries: two-term AND and OR top-10 over item names, the OR through
// block-max WAND against the exhaustive union (blocks decoded as a
// counter), and one search over 8 segments on the single-thread executor
// against a 4-thread pool.

#include <benchmark/benchmark.h>

#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sorvane/collector/top_score_collector.h"
#include "sorvane/collector/tweaked_top_score_collector.h"
#include "sorvane/query/boolean_query.h"
#include "sorvane/query/boolean_weight.h"
#include "sorvane/query/term_query.h"
#include "sorvane/reader/index_reader.h"
#include "sorvane/testing/test_segment.h"

namespace sorvane {
namespace {

constexpr uint32_t kDocs = 100'000;

// "body": frequencies and norms. "common" is in about 60% of documents
// (1 to 3 times), "rare" in about 0.5%; the rest is filler of 2 to 20 words.
struct Fixture {
  std::optional<Index> index;
  std::shared_ptr<const Searcher> searcher;

  Fixture() {
    SchemaBuilder b;
    (void)b.add_field(FieldEntry{
        "body",
        FieldType::text(TextOptions{TextFieldIndexing{RecordOption::WithFreqs, true, "default"}, false, {}, false})});
    index.emplace(std::move(testing_support::create_test_index(std::move(b).build())).value());
    std::mt19937 rng(11);
    std::vector<DefaultDocument> docs;
    for (uint32_t d = 0; d < kDocs; ++d) {
      std::string text;
      if (rng() % 10 < 6) {
        for (uint32_t t = 1 + rng() % 3; t > 0; --t) text += "common ";
      }
      if (rng() % 200 == 0) text += "rare ";
      for (uint32_t w = 2 + rng() % 19; w > 0; --w) text += "w" + std::to_string(rng() % 5000) + " ";
      DefaultDocument doc;
      doc.add_text(0, text);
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

const char* term_of(int64_t which) { return which == 0 ? "rare" : "common"; }

// Top 10 through the pruning walk; reports the blocks it decoded.
void BM_TermTop10Pruned(benchmark::State& state) {
  const Fixture& f = fixture();
  TermQuery query(Term::from_field_text(0, term_of(state.range(0))), RecordOption::WithFreqs);
  auto weight = query.term_weight(EnableScoring::enabled(*f.searcher)).value();
  uint32_t decoded = 0;
  for (auto _ : state) {
    auto hits = search_top_docs(*f.searcher, query, 10, 0);
    benchmark::DoNotOptimize(hits);
  }
  // One walk with the same rising threshold, for the decode count.
  TopKBuffer<float, DocId> buffer(10);
  TermTopKStats stats;
  (void)weight->top_k_with_pruning(
      std::numeric_limits<float>::lowest(), f.searcher->segment_reader(0),
      [&](DocId d, float s) {
        buffer.push(s, d);
        return buffer.threshold().value_or(std::numeric_limits<float>::lowest());
      },
      &stats);
  decoded = stats.blocks_decoded;
  state.counters["blocks_decoded"] = decoded;
}
BENCHMARK(BM_TermTop10Pruned)->Arg(0)->Arg(1)->ArgNames({"frequent"});

struct Identity final : ScoreTweaker {
  struct Tweak final : SegmentScoreTweak {
    float score(DocId, float s) override { return s; }
  };
  EngineResult<std::unique_ptr<SegmentScoreTweak>> segment_tweak(const SegmentReader&) const override {
    return std::unique_ptr<SegmentScoreTweak>(std::make_unique<Tweak>());
  }
};

// Top 10 scoring every match (no threshold reaches the weight).
void BM_TermTop10Exhaustive(benchmark::State& state) {
  const Fixture& f = fixture();
  TermQuery query(Term::from_field_text(0, term_of(state.range(0))), RecordOption::WithFreqs);
  const TweakedTopScoreCollector collector(std::make_shared<Identity>(), 10, 0);
  for (auto _ : state) {
    auto hits = search(*f.searcher, query, collector);
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_TermTop10Exhaustive)->Arg(0)->Arg(1)->ArgNames({"frequent"});

// Count without deletions: the dictionary's document frequency.
void BM_TermCount(benchmark::State& state) {
  const Fixture& f = fixture();
  TermQuery query(Term::from_field_text(0, term_of(state.range(0))), RecordOption::WithFreqs);
  for (auto _ : state) {
    auto n = query.count(*f.searcher);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_TermCount)->Arg(0)->Arg(1)->ArgNames({"frequent"});

// Item names: 2 to 8 words drawn from 5,000 with a Zipf-like law (weight
// 1 / (rank + 1)), so the two most common words ("n0", about 12% of
// names, and "n1", about 6%) make a frequent two-term query. Either one
// segment of 100,000 names or `segments` segments sharing them.
struct NameIndex {
  std::optional<Index> index;
  std::shared_ptr<const Searcher> searcher;

  NameIndex(uint32_t segments, size_t pool_threads) {
    SchemaBuilder b;
    (void)b.add_field(FieldEntry{
        "name",
        FieldType::text(TextOptions{TextFieldIndexing{RecordOption::WithFreqs, true, "default"}, false, {}, false})});
    index.emplace(std::move(testing_support::create_test_index(std::move(b).build())).value());
    if (pool_threads > 0) (void)index->set_multithread_executor(pool_threads);
    std::mt19937 rng(5);
    std::vector<double> weights;
    for (int r = 0; r < 5000; ++r) weights.push_back(1.0 / (r + 1));
    std::discrete_distribution<int> word(weights.begin(), weights.end());
    const uint32_t per_segment = kDocs / segments;
    for (uint32_t s = 0; s < segments; ++s) {
      std::vector<DefaultDocument> docs;
      for (uint32_t d = 0; d < per_segment; ++d) {
        std::string text;
        for (uint32_t w = 2 + rng() % 7; w > 0; --w) text += "n" + std::to_string(word(rng)) + " ";
        DefaultDocument doc;
        doc.add_text(0, text);
        docs.push_back(std::move(doc));
      }
      (void)testing_support::add_test_segment(*index, docs, 200'000'000).value();
    }
    searcher = IndexReader::open(*index).value().searcher();
  }
};

NameIndex& names() {
  static NameIndex n(1, 0);
  return n;
}

BooleanQuery two_terms(Occur occur) {
  std::vector<BooleanQuery::Subquery> clauses;
  for (const char* t : {"n0", "n1"}) {
    clauses.emplace_back(occur, std::make_unique<TermQuery>(Term::from_field_text(0, t), RecordOption::WithFreqs));
  }
  return BooleanQuery(std::move(clauses));
}

// Two-term AND (Arg 0) and OR (Arg 1) top 10 through the searcher.
void BM_BooleanTop10(benchmark::State& state) {
  const NameIndex& n = names();
  const BooleanQuery query = two_terms(state.range(0) == 0 ? Occur::Must : Occur::Should);
  for (auto _ : state) {
    auto hits = search_top_docs(*n.searcher, query, 10, 0);
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_BooleanTop10)->Arg(0)->Arg(1)->ArgNames({"or"})->Unit(benchmark::kMicrosecond);

// The OR top 10 through block-max WAND, with the blocks it decodes.
void BM_UnionTop10Wand(benchmark::State& state) {
  const NameIndex& n = names();
  const BooleanQuery query = two_terms(Occur::Should);
  auto weight = query.build_weight(EnableScoring::enabled(*n.searcher)).value();
  const auto& boolean = dynamic_cast<const BooleanWeight&>(*weight);
  BlockWandStats stats;
  for (auto _ : state) {
    stats = BlockWandStats{};
    TopKBuffer<float, DocId> buffer(10);
    (void)boolean.top_k_with_pruning(
        std::numeric_limits<float>::lowest(), n.searcher->segment_reader(0),
        [&](DocId d, float s) {
          buffer.push(s, d);
          return buffer.threshold().value_or(std::numeric_limits<float>::lowest());
        },
        &stats);
    benchmark::DoNotOptimize(buffer);
  }
  state.counters["blocks_decoded"] = stats.blocks_decoded;
}
BENCHMARK(BM_UnionTop10Wand)->Unit(benchmark::kMicrosecond);

// The OR top 10 scoring every document of the union; it decodes every
// block of both terms.
void BM_UnionTop10Exhaustive(benchmark::State& state) {
  const NameIndex& n = names();
  const BooleanQuery query = two_terms(Occur::Should);
  auto weight = query.build_weight(EnableScoring::enabled(*n.searcher)).value();
  for (auto _ : state) {
    TopKBuffer<float, DocId> buffer(10);
    (void)weight->visit_docs_scored(n.searcher->segment_reader(0), [&](DocId d, float s) { buffer.push(s, d); });
    benchmark::DoNotOptimize(buffer);
  }
  uint32_t blocks = 0;
  for (const char* t : {"n0", "n1"}) {
    const uint64_t df = n.searcher->doc_freq(Term::from_field_text(0, t)).value();
    blocks += static_cast<uint32_t>((df + 127) / 128);
  }
  state.counters["blocks_decoded"] = blocks;
}
BENCHMARK(BM_UnionTop10Exhaustive)->Unit(benchmark::kMicrosecond);

// One OR top-10 search over 8 segments: Arg 0 on the single-thread
// executor, Arg 4 on a pool of 4 threads attached to the index.
void BM_BooleanTop10Segments(benchmark::State& state) {
  static NameIndex single(8, 0);
  static NameIndex pooled(8, 4);
  const NameIndex& n = state.range(0) == 0 ? single : pooled;
  const BooleanQuery query = two_terms(Occur::Should);
  for (auto _ : state) {
    auto hits = search_top_docs(*n.searcher, query, 10, 0);
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_BooleanTop10Segments)->Arg(0)->Arg(4)->ArgNames({"threads"})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sorvane

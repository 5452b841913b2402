// Term queries over one committed segment of item-like documents: top-10
// latency for a rare and a frequent term with and without block-max
// pruning (blocks decoded as a counter), and count latency.

#include <benchmark/benchmark.h>

#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sorvane/collector/top_score_collector.h"
#include "sorvane/collector/tweaked_top_score_collector.h"
#include "sorvane/indexer/test_segment.h"
#include "sorvane/query/term_query.h"
#include "sorvane/reader/index_reader.h"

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
    (void)b.add_field(FieldEntry{"body", FieldType::text(TextOptions{
                                             TextFieldIndexing{RecordOption::WithFreqs, true, "default"}, false, {},
                                             false})});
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

}  // namespace
}  // namespace sorvane

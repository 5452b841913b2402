// Index writer: documents per second through IndexWriter::add_document and
// one commit, on the item-like corpus, with one worker at the item index's
// budget (15,000,000 bytes), the folder index's (20,000,000) and a budget
// large enough that no segment is cut (100,000,000); beside it the bare
// SegmentWriter on the same documents and budget, so the writer's own cost
// (channel, hand-over, commit) shows as the difference. Counters: segments
// per 10,000 documents, and the time from the commit's return until the
// background merges have ended.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "bench/item_like_corpus.h"
#include "sorvane/indexer/index_writer.h"
#include "sorvane/indexer/segment_updater.h"
#include "sorvane/indexer/segment_writer.h"
#include "sorvane/testing/test_segment.h"

namespace sorvane {
namespace {

constexpr uint32_t kDocs = 10'000;

const std::vector<DefaultDocument>& corpus() {
  static const std::vector<DefaultDocument> docs = bench_support::item_documents(kDocs);
  return docs;
}

Index bench_index() {
  auto index = testing_support::create_test_index(bench_support::item_like_schema());
  if (!index) std::abort();
  return std::move(*index);
}

void BM_IndexWriterAddAndCommit(benchmark::State& state) {
  const auto budget = static_cast<uint32_t>(state.range(0));
  const auto& docs = corpus();
  double segments = 0;
  double merge_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<Index> index(bench_index());
    auto created = IndexWriter::new_with_budget(*index, budget, [] { return IoResult<size_t>(size_t{1}); });
    if (!created) {
      state.SkipWithError("writer creation failed");
      return;
    }
    std::optional<IndexWriter> writer(std::move(*created));
    state.ResumeTiming();
    for (const DefaultDocument& doc : docs) {
      if (!writer->add_document(doc)) state.SkipWithError("add_document failed");
    }
    if (!writer->commit()) state.SkipWithError("commit failed");
    state.PauseTiming();
    const auto commit_done = std::chrono::steady_clock::now();
    writer->segment_updater()->merge_inventory().wait_until([](size_t live) { return live == 0; });
    merge_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - commit_done).count();
    segments += static_cast<double>(writer->segment_updater()->load_active_meta()->segments.size());
    writer.reset();  // the writer goes before its index
    index.reset();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["segments_per_10k"] = segments / n * (10'000.0 / kDocs);
  state.counters["merge_wait_ms"] = merge_seconds / n * 1000.0;
  state.SetItemsProcessed(state.iterations() * kDocs);
}
BENCHMARK(BM_IndexWriterAddAndCommit)
    ->Arg(15'000'000)
    ->Arg(20'000'000)
    ->Arg(100'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same documents straight into one SegmentWriter, finalised.
void BM_BareSegmentWriter(benchmark::State& state) {
  const auto budget = static_cast<size_t>(state.range(0));
  const auto& docs = corpus();
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<Index> index(bench_index());
    state.ResumeTiming();
    auto writer = SegmentWriter::for_segment(budget, new_segment_id(*index));
    for (const DefaultDocument& doc : docs) {
      if (!writer->add_document(doc)) state.SkipWithError("add_document failed");
    }
    if (!writer->finalize()) state.SkipWithError("finalize failed");
    state.PauseTiming();
    index.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kDocs);
}
BENCHMARK(BM_BareSegmentWriter)->Arg(100'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace sorvane

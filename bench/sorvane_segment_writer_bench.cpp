// Segment writer: documents per second into a SegmentWriter with a schema
// shaped like the launcher's item index (bench/item_like_corpus.h), with
// and without writing the segment's files at the end.

#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "bench/item_like_corpus.h"
#include "sorvane/indexer/segment_writer.h"
#include "sorvane/testing/test_segment.h"

namespace sorvane {
namespace {

// Measures adding the same 1,000 prepared documents to a new segment writer, once as pure adding
// and once as the whole life of a segment. The schema, index and documents are made before the
// loop, so neither figure includes them. Both benchmarks report documents per second, and a failed
// add or finalize marks the run as an error.
constexpr uint32_t kDocsPerSegment = 1000;
constexpr size_t kBudget = 15'000'000;

using bench_support::item_documents;
using bench_support::item_like_schema;

Index bench_index() {
  auto index = testing_support::create_test_index(item_like_schema());
  if (!index) std::abort();
  return std::move(*index);
}

void BM_SegmentWriterAddDocuments(benchmark::State& state) {
  const Index index = bench_index();
  const auto docs = item_documents(kDocsPerSegment);
  for (auto _ : state) {
    state.PauseTiming();
    auto created = SegmentWriter::for_segment(kBudget, new_segment_id(index));
    // The optional lets reset() destroy the writer while the clock is stopped; a plain local would
    // be destroyed at the end of the timed part.
    std::optional<SegmentWriter> writer(std::move(*created));
    state.ResumeTiming();
    for (const DefaultDocument& doc : docs) {
      if (!writer->add_document(doc)) state.SkipWithError("add_document failed");
    }
    benchmark::DoNotOptimize(writer->mem_usage());
    state.PauseTiming();
    writer.reset();  // unfinished segment; the folder goes at exit
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kDocsPerSegment);
}
BENCHMARK(BM_SegmentWriterAddDocuments)->Unit(benchmark::kMillisecond);

void BM_SegmentWriterAddAndFinalize(benchmark::State& state) {
  const Index index = bench_index();
  const auto docs = item_documents(kDocsPerSegment);
  for (auto _ : state) {
    // Here creating and destroying the writer are timed too, so the gap to the benchmark above is
    // more than the cost of finalize.
    auto writer = SegmentWriter::for_segment(kBudget, new_segment_id(index));
    for (const DefaultDocument& doc : docs) {
      if (!writer->add_document(doc)) state.SkipWithError("add_document failed");
    }
    if (!writer->finalize()) state.SkipWithError("finalize failed");
  }
  state.SetItemsProcessed(state.iterations() * kDocsPerSegment);
}
BENCHMARK(BM_SegmentWriterAddAndFinalize)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvane

// Segment merging: documents merged per second for 2, 8 and 16 segments of
// 1,000 item-like documents (the corpus of the segment-writer benchmark,
// whose "AddAndFinalize" figure is the cost of indexing them afresh).
// Stores: stacked (default 16 KiB blocks, many per segment), copied (one
// block per segment, too few to stack), and copied because 10% of every
// segment's documents are deleted (which also renumbers the postings and
// shuffles the fast-field rows).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/item_like_corpus.h"
#include "sorvane/indexer/segment_merger.h"
#include "sorvane/testing/test_segment.h"

namespace sorvane {
namespace {

constexpr uint32_t kDocsPerSegment = 1000;

enum StoreMode { kStacked = 0, kCopied = 1, kCopiedWithDeletes = 2 };

Segment input_segment(const Index& index, uint32_t seed, StoreMode mode) {
  auto meta = testing_support::write_test_segment(index, bench_support::item_documents(kDocsPerSegment, seed));
  if (!meta) std::abort();
  Segment segment(index, *meta);
  if (mode != kCopiedWithDeletes) return segment;
  AliveBitsBuilder alive = AliveBitsBuilder::all_alive(kDocsPerSegment);
  for (uint32_t d = 0; d < kDocsPerSegment; d += 10) alive.delete_doc(d);
  segment = segment.with_delete_meta(kDocsPerSegment / 10, 1);
  if (!write_delete_file(segment, alive)) std::abort();
  return segment;
}

void BM_MergeSegments(benchmark::State& state) {
  const auto num_segments = static_cast<uint32_t>(state.range(0));
  const auto mode = static_cast<StoreMode>(state.range(1));
  IndexSettings input_settings;
  if (mode == kCopied) input_settings.docstore_blocksize = 1 << 24;
  auto index = testing_support::create_test_index(bench_support::item_like_schema(), input_settings);
  if (!index) std::abort();
  std::vector<Segment> inputs;
  for (uint32_t s = 0; s < num_segments; ++s) inputs.push_back(input_segment(*index, 100 + s, mode));

  uint64_t merged_docs = 0;
  for (auto _ : state) {
    auto merger = SegmentMerger::open(index->schema(), inputs);
    if (!merger) state.SkipWithError("open failed");
    const Segment target = new_segment_id(*index);
    auto serializer = SegmentSerializer::for_segment(target, IndexSettings{});
    if (!serializer) state.SkipWithError("serializer failed");
    auto written = merger->write(std::move(*serializer));
    if (!written) state.SkipWithError(written.error().display().c_str());
    merged_docs += *written;

    state.PauseTiming();
    for (SegmentComponent c : kAllSegmentComponents) (void)index->directory().delete_file(target.relative_path(c));
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(merged_docs));
}
BENCHMARK(BM_MergeSegments)
    ->ArgNames({"segments", "store"})
    ->ArgsProduct({{2, 8, 16}, {kStacked, kCopied, kCopiedWithDeletes}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvane

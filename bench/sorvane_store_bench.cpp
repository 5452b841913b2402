// Document store: fetch latency with cache hits and misses, and writer
// throughput with blocks written inline or on the compressor thread.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "sorvane/store/store_reader.h"
#include "sorvane/store/store_writer.h"

namespace sorvane {
namespace {

// A file in memory that drops what it is given (writer benchmarks).
class NullSink final : public FinishingWriter {
 public:
  IoResult<size_t> write(std::span<const uint8_t> bytes) override { return bytes.size(); }
  IoResult<void> flush() override { return ok(); }
  IoResult<void> finish() override { return ok(); }
};

constexpr uint32_t kDocs = 100'000;
constexpr size_t kDocLen = 200;

const std::vector<uint8_t>& store_bytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> out;
    auto writer = StoreWriter::create(std::make_unique<VecWriter>(out), 16384, false);
    const std::vector<uint8_t> doc(kDocLen, 0x5A);
    for (uint32_t i = 0; i < kDocs; ++i) (void)writer->append_document(doc);
    (void)writer->finish();
    return out;
  }();
  return bytes;
}

StoreReader open_reader(size_t cache_blocks) {
  return std::move(StoreReader::open(FileSlice::from_bytes(OwnedBytes::from_static_bytes(store_bytes())), cache_blocks))
      .value();
}

// The same document over and over: every fetch after the first hits.
void BM_FetchCacheHit(benchmark::State& state) {
  const StoreReader reader = open_reader(kSearchCacheBlocks);
  for (auto _ : state) benchmark::DoNotOptimize(reader.document_bytes(4242));
}
BENCHMARK(BM_FetchCacheHit);

// Documents far apart without a cache: every fetch reads and copies its block.
void BM_FetchCacheMiss(benchmark::State& state) {
  const StoreReader reader = open_reader(0);
  uint32_t doc = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader.document_bytes(doc));
    doc = (doc + 7919) % kDocs;
  }
}
BENCHMARK(BM_FetchCacheMiss);

void BM_WriteStore(benchmark::State& state) {
  const bool threaded = state.range(0) != 0;
  const std::vector<uint8_t> doc(kDocLen, 0x5A);
  for (auto _ : state) {
    auto writer = StoreWriter::create(std::make_unique<NullSink>(), 16384, threaded);
    for (uint32_t i = 0; i < 10'000; ++i) (void)writer->append_document(doc);
    (void)writer->finish();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 10'000 * kDocLen);
}
BENCHMARK(BM_WriteStore)->Arg(0)->Arg(1)->ArgName("threaded");

}  // namespace
}  // namespace sorvane

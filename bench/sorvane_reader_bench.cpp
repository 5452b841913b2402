// Searcher: fetching stored documents by address through a reader over a
// committed segment (cache hits, and a walk over every document), and
// handing out the current searcher.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sorvane/directory/mmap_directory.h"
#include "sorvane/reader/index_reader.h"
#include "sorvane/sorvane.h"
#include "sorvane/testing/test_segment_writer.h"

namespace sorvane {
namespace {

using testing_support::TestDoc;

constexpr uint32_t kDocs = 20'000;

// An index in a temporary folder with one committed segment of kDocs
// documents of eight title words and an id each, and a reader over it.
struct Fixture {
  std::optional<MmapDirectory> directory;
  std::optional<Index> index;
  std::optional<IndexReader> reader;

  Fixture() {
    directory.emplace(std::move(create_temp_mmap_directory()).value());
    index.emplace(std::move(create_index_in_dir(
                                IndexBuilder{testing_support::reader_test_schema(), TokenizerManager::with_defaults(),
                                             TokenizerManager::with_defaults(), IndexSettings{}},
                                directory->clone()))
                      .value());
    std::mt19937 rng(7);
    std::vector<TestDoc> docs(kDocs);
    for (uint32_t d = 0; d < kDocs; ++d) {
      for (int w = 0; w < 8; ++w) docs[d].title.push_back("word" + std::to_string(rng() % 5000));
      docs[d].id = d;
    }
    Segment segment = testing_support::write_test_segment(*index, docs);
    testing_support::commit_test_segments(*index, {segment});
    reader.emplace(std::move(IndexReader::open(*index)).value());
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_FetchDocumentSame(benchmark::State& state) {
  auto searcher = fixture().reader->searcher();
  for (auto _ : state) {
    auto doc = searcher->fetch_document(DocAddress{0, 1234});
    benchmark::DoNotOptimize(doc);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FetchDocumentSame);

// Every document in doc-id order: one block read per block, the rest hits.
void BM_FetchDocumentWalk(benchmark::State& state) {
  auto searcher = fixture().reader->searcher();
  uint32_t doc = 0;
  for (auto _ : state) {
    auto fetched = searcher->fetch_document(DocAddress{0, doc});
    benchmark::DoNotOptimize(fetched);
    doc = doc + 1 == kDocs ? 0 : doc + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FetchDocumentWalk);

// Random documents: with 100 cached blocks most fetches read a block.
void BM_FetchDocumentRandom(benchmark::State& state) {
  auto searcher = fixture().reader->searcher();
  std::mt19937 rng(11);
  for (auto _ : state) {
    auto fetched = searcher->fetch_document(DocAddress{0, static_cast<uint32_t>(rng() % kDocs)});
    benchmark::DoNotOptimize(fetched);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FetchDocumentRandom);

void BM_Searcher(benchmark::State& state) {
  const IndexReader& reader = *fixture().reader;
  for (auto _ : state) benchmark::DoNotOptimize(reader.searcher());
}
BENCHMARK(BM_Searcher)->Threads(1)->Threads(4);

}  // namespace
}  // namespace sorvane

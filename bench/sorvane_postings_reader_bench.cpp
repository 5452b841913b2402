// Postings readers: documents per second through advance, seeks per second
// at several gaps between targets, and positions per second, over one term
// of 1,000,000 documents written by the postings serializer in memory.

#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "sorvane/directory/composite_file.h"
#include "sorvane/postings/inverted_index_reader.h"
#include "sorvane/postings/postings_serializer.h"

namespace {

using namespace sorvane;

// Times three ways of reading one term's postings: walking every document, seeking to chosen
// documents, and loading positions. big_term writes the term through the serializer into three
// byte vectors, reopens them through section, and keeps the reader, the term's info and the
// document ids in a static that the benchmarks share. The build runs before the timed loop of
// whichever benchmark asks first. Each iteration opens its own cursor, because a walk uses one up.
CompositeFileWriter writer_into(std::vector<uint8_t>& out) {
  return CompositeFileWriter(IndexFileWriter(std::make_unique<VecWriter>(out)));
}

FileSlice section(const std::vector<uint8_t>& body) {
  auto file = CompositeFile::open(FileSlice::from_bytes(OwnedBytes::from_vector(body)));
  return *file->open_read(0);
}

struct Term {
  std::shared_ptr<const InvertedIndexReader> reader;
  TermInfo info;
  std::vector<DocId> docs;
};

// One term in every third document on average, tf 1-4, with positions.
const Term& big_term() {
  static const Term term = [] {
    constexpr uint32_t kDocs = 1'000'000;
    std::mt19937 rng(3);
    std::vector<uint8_t> terms, postings, positions;
    SegmentPostingsSerializer serializer(writer_into(terms), writer_into(postings), writer_into(positions));
    std::vector<uint8_t> norms(kDocs * 3, 5);
    auto field = serializer.open_field_serializer(0, RecordOption::WithFreqsAndPositions, kDocs * 15,
                                                  FieldNormReader::for_bytes(OwnedBytes::from_vector(norms)));
    Term t;
    // Gaps run from 1 to 5, 3 on average, so ids rise strictly from 0, and the loop stops on the
    // number of documents, not on an id.
    for (uint32_t d = 0; t.docs.size() < kDocs; d += 1 + rng() % 5) t.docs.push_back(d);
    const uint8_t key[] = {'t'};
    (void)field->new_term(key, kDocs, true);
    uint32_t deltas[4] = {1, 3, 2, 7};
    for (DocId d : t.docs) {
      // tf is at most 4, the length of deltas, so the span stays inside the array; a tf of 3
      // passes 1, 3, 2.
      const uint32_t tf = 1 + rng() % 4;
      (void)field->write_doc(d, tf, std::span<const uint32_t>(deltas, tf));
    }
    (void)field->close_field();
    (void)serializer.close();
    // The vectors are read only once the field and the serializer are closed, since the writers
    // fill them.
    t.reader = *InvertedIndexReader::open(section(terms), section(postings), section(positions),
                                          RecordOption::WithFreqsAndPositions);
    t.info = *t.reader->terms().get(key);
    return t;
  }();
  return term;
}

void BM_Advance(benchmark::State& state) {
  const Term& t = big_term();
  const auto option = static_cast<RecordOption>(state.range(0));
  uint64_t docs = 0;
  for (auto _ : state) {
    auto cursor = *t.reader->read_postings_from_term_info(t.info, option);
    uint64_t sum = 0;
    // A new cursor already stands on its first document, so doc() is read before the first
    // advance(). The ids add up to far more than 32 bits hold, hence the 64-bit sum.
    for (DocId d = cursor.doc(); d != TERMINATED; d = cursor.advance()) sum += d + cursor.term_freq();
    benchmark::DoNotOptimize(sum);
    docs += t.docs.size();
  }
  state.counters["docs/s"] = benchmark::Counter(static_cast<double>(docs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Advance)->Arg(0)->Arg(1)->Arg(2);

// Seeks to every k-th document of the term (k = 2 stays in a block, k =
// 1,000 skips several blocks per seek).
void BM_Seek(benchmark::State& state) {
  const Term& t = big_term();
  const size_t stride = static_cast<size_t>(state.range(0));
  std::vector<DocId> targets;
  // A stride of 1,000 gives 1,000 ascending targets and a stride of 128 gives 7,813, so the rate
  // counts targets, not documents.
  for (size_t i = 0; i < t.docs.size(); i += stride) targets.push_back(t.docs[i]);
  uint64_t seeks = 0;
  for (auto _ : state) {
    auto cursor = *t.reader->read_postings_from_term_info(t.info, RecordOption::Basic);
    uint64_t sum = 0;
    for (DocId target : targets) sum += cursor.seek(target);
    benchmark::DoNotOptimize(sum);
    seeks += targets.size();
  }
  state.counters["seeks/s"] = benchmark::Counter(static_cast<double>(seeks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Seek)->Arg(2)->Arg(16)->Arg(128)->Arg(1000);

void BM_LoadPositions(benchmark::State& state) {
  const Term& t = big_term();
  uint64_t docs = 0;
  std::vector<uint32_t> positions;
  positions.reserve(16);
  for (auto _ : state) {
    auto cursor = *t.reader->read_postings_from_term_info(t.info, RecordOption::WithFreqsAndPositions);
    for (DocId d = cursor.doc(); d != TERMINATED; d = cursor.advance()) {
      // Drops the previous document's positions but keeps the storage.
      positions.clear();
      (void)cursor.load_positions(0, positions);
    }
    benchmark::DoNotOptimize(positions.data());
    docs += t.docs.size();
  }
  state.counters["docs/s"] = benchmark::Counter(static_cast<double>(docs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadPositions);

}  // namespace

// Merging the fast-field columnars of several segments, against writing the
// same rows afresh.
//
// Segments hold the columns of an item-like schema: a text "kind" (a few
// dozen distinct values), a text "query" (mostly distinct, one in three rows
// without), and the signed "usage", "name_length" and "last_modified". Each
// merge is measured in rows per second for 2, 8 and 16 segments of 20,000
// rows, stacked (no deletes) and shuffled (one row in ten deleted). Goal:
// merging costs no more per row than serialising the rows from a columnar
// writer (BM_WriteColumnarAfresh), since merging never decodes more than
// one value at a time.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sorvane-columnar/columnar_merge.h"
#include "sorvane-columnar/columnar_writer.h"
#include "sorvane-common/writer.h"

namespace {

using namespace sorvane;
using namespace sorvane::columnar;

constexpr uint32_t kRowsPerSegment = 20'000;

void fill(ColumnarWriter& writer, uint32_t num_rows, uint32_t seed) {
  std::mt19937 rng(seed);
  for (uint32_t row = 0; row < num_rows; ++row) {
    writer.record_str(row, "kind", "kind" + std::to_string(rng() % 40));
    if (rng() % 3 != 0) writer.record_str(row, "query", "q" + std::to_string(rng() % 1'000'000));
    writer.record_numerical(row, "usage", NumericalValue::from_i64(rng() % 500));
    writer.record_numerical(row, "name_length", NumericalValue::from_i64(3 + rng() % 60));
    writer.record_numerical(row, "last_modified", NumericalValue::from_i64(1'700'000'000 + rng() % 30'000'000));
  }
}

std::shared_ptr<const ColumnarReader> segment(uint32_t seed) {
  ColumnarWriter writer;
  fill(writer, kRowsPerSegment, seed);
  std::vector<uint8_t> bytes;
  VecWriter out(bytes);
  if (!writer.serialize(kRowsPerSegment, out)) std::abort();
  auto reader = ColumnarReader::open(FileSlice::from_bytes(OwnedBytes::from_vector(std::move(bytes))));
  if (!reader) std::abort();
  return *reader;
}

const std::vector<RequiredColumn> kRequired = {{"kind", ColumnType::Str},
                                               {"last_modified", ColumnType::I64},
                                               {"name_length", ColumnType::I64},
                                               {"query", ColumnType::Str},
                                               {"usage", ColumnType::I64}};

MergeRowOrder shuffled_order(const std::vector<std::shared_ptr<const ColumnarReader>>& inputs) {
  std::vector<RowAddr> mapping;
  std::vector<std::optional<DeleteBitSet>> alive;
  for (uint32_t i = 0; i < inputs.size(); ++i) {
    auto bits = AliveBitsBuilder::all_alive(kRowsPerSegment);
    for (uint32_t row = i % 10; row < kRowsPerSegment; row += 10) bits.delete_doc(row);
    for (uint32_t row = 0; row < kRowsPerSegment; ++row) {
      if (bits.is_alive(row)) mapping.push_back(RowAddr{i, row});
    }
    alive.emplace_back(bits.freeze());
  }
  return MergeRowOrder::shuffled(std::move(mapping), std::move(alive));
}

void BM_MergeColumnars(benchmark::State& state) {
  const auto num_segments = static_cast<uint32_t>(state.range(0));
  const bool with_deletes = state.range(1) != 0;
  std::vector<std::shared_ptr<const ColumnarReader>> inputs;
  for (uint32_t i = 0; i < num_segments; ++i) inputs.push_back(segment(i + 1));
  const MergeRowOrder order =
      with_deletes ? shuffled_order(inputs) : MergeRowOrder::stack(merge_row_mapping_new(inputs));
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    bytes.clear();
    VecWriter out(bytes);
    if (!merge_columnars(inputs, kRequired, order, out)) std::abort();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * order.num_rows());
  state.SetLabel(with_deletes ? "shuffled" : "stacked");
}
BENCHMARK(BM_MergeColumnars)->ArgsProduct({{2, 8, 16}, {0, 1}})->Unit(benchmark::kMillisecond);

// Recording and serialising the same rows in one columnar writer.
void BM_WriteColumnarAfresh(benchmark::State& state) {
  const auto num_segments = static_cast<uint32_t>(state.range(0));
  const uint32_t num_rows = num_segments * kRowsPerSegment;
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    ColumnarWriter writer;
    fill(writer, num_rows, 1);
    bytes.clear();
    VecWriter out(bytes);
    if (!writer.serialize(num_rows, out)) std::abort();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * num_rows);
}
BENCHMARK(BM_WriteColumnarAfresh)->Arg(2)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
